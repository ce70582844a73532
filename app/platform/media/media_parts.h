#pragma once
// The media parts every desktop backend shares, each made beside its own code: the video
// encoders (x264, VAAPI), the sound capture and the output diverter (PulseAudio).

#include <memory>

#include "platform.h"

namespace raze::platform::media {

std::unique_ptr<VideoEncoders> makeVideoEncoders();
std::unique_ptr<SoundCapture> makeSoundCapture();
// Sound only in the headset.
std::unique_ptr<OutputDiverter> makeOutputDiverter();

}  // namespace raze::platform::media
