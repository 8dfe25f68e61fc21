#pragma once

#include <QPointer>
#include <QWidget>

#include "roster/PhotoService.h"

// The window's answers to the photo service's questions: the retake dialog (the stored
// and the new photo side by side) and the question about another station's photo,
// naming the station and the time.
class CWindowQuestions : public roster::PhotoQuestions {
  public:
    explicit CWindowQuestions(QWidget* window) : window_(window) {}
    void AskRetake(const Retake& question, std::function<void(bool)> answer) override;
    void AskConflict(const Conflict& question, std::function<void(bool)> answer) override;

  private:
    QPointer<QWidget> window_;
};
