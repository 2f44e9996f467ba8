#pragma once

// One frame of a stereo signal, handed to and returned from the per-sample kernel.
struct StereoSample
{
    float left;
    float right;
};
