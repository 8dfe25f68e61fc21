#pragma once

#include <memory>

// A short beep for every stored photo, played through the audio output the system
// has. A station without sound (no device, no audio plugin) plays nothing and reports
// nothing: the sound only repeats what the screen shows.
class CShutterSound {
  public:
    CShutterSound();
    ~CShutterSound();
    CShutterSound(const CShutterSound&) = delete;
    CShutterSound& operator=(const CShutterSound&) = delete;

    // Starts the beep and returns at once; false when there is no sound to play.
    bool Play();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
