#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

// Putting a portrait on a new background colour. The station photographs against a
// plain backdrop, so the backdrop is known up to its shading: it is estimated from the
// photo's border, the subject's opacity (alpha) is estimated against it, and the photo
// is unmixed from the old colour and composited over the new one. No widgets.
namespace vision {

// What an alpha estimator is given.
struct MatteInput {
    QImage photo;      // Format_RGB888
    QImage backdrop;   // Format_RGB888, the photo's size: the backdrop as it looks without the subject
    QRect face;        // the face in the photo; empty when none is known
    double noise = 0;  // standard deviation of the backdrop's noise, per channel, in 0..255
};

// Makes the subject's alpha. The known-backdrop estimator is the one the export uses; a
// learned model can take its place through this interface.
class CAlphaEstimator {
  public:
    virtual ~CAlphaEstimator() = default;
    // Format_Grayscale8 of the photo's size, 255 where the subject is opaque and 0 on the
    // backdrop; a null image when the subject cannot be told from the backdrop.
    virtual QImage EstimateAlpha(const MatteInput& input) const = 0;
};

// The estimator for a plain backdrop: solid subject where the photo is far from the
// backdrop (holes closed, the face kept), and a soft edge where it is near, from the
// photo's position between the local subject colour and the backdrop, smoothed by a
// guided filter that follows the photo's edges.
class CKnownBackdropEstimator final : public CAlphaEstimator {
  public:
    QImage EstimateAlpha(const MatteInput& input) const override;
};

// How plain the backdrop must be before it is replaced.
struct BackdropLimits {
    // Share of the border strips (top, and the sides down to the chin) that must be
    // backdrop; less means the subject or something else fills the border.
    double borderShareMin = 0.55;
    // Noise of the backdrop after its smooth shading is taken out, as a grey standard
    // deviation: the photo checks' 背景 limit, on a measure that forgives even shading.
    double noiseMax = 18;
};

struct BackgroundReport {
    enum class Outcome {
        Replaced,
        NotPlain,             // the backdrop varies more than noise and smooth shading
        TooLittleBorder,      // too little of the border is backdrop to learn it from
        NoSubject,            // nothing in the photo stands out from the backdrop
        SubjectLikeBackdrop,  // around the face the subject has the backdrop's colours
        NoPicture,            // a null or empty photo
        TooLarge,             // more pixels than any delivery needs (kMaxMattingPixels)
    };
    Outcome outcome = Outcome::NoPicture;
    QString reason;          // for the operator; empty when replaced
    QColor backdrop;         // the backdrop's mean colour (when estimated)
    double borderShare = 0;  // share of the border strips that is backdrop
    double noise = 0;        // grey standard deviation left after the shading
    bool replaced() const { return outcome == Outcome::Replaced; }
};

// The work takes some 150 bytes a pixel: larger photos are left as they are. Deliveries
// are resampled first and are far smaller; a stored photo at 40x55 mm and 600 dpi has
// 1.4 million pixels.
inline constexpr qint64 kMaxMattingPixels = 3'000'000;

struct BackgroundResult {
    QImage photo;  // on the new colour; the input unchanged when it was not replaced
    QImage alpha;  // Format_Grayscale8, 255 = subject; null when not replaced
    BackgroundReport report;
};

// The photo (any format Qt holds) on colour. face, when known, keeps the face opaque
// whatever its colour; otherwise the photo's largest face is looked for (when the
// detector files are there). Where the matte loses a part of the face's surroundings the
// photo is not replaced. estimator null: CKnownBackdropEstimator. Where the backdrop is not
// plain enough, the photo comes back unchanged with the reason. Never throws.
BackgroundResult ReplaceBackground(const QImage& photo, const QColor& colour, const QRect& face = {},
                                   const CAlphaEstimator* estimator = nullptr, const BackdropLimits& limits = {});

}  // namespace vision
