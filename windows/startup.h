#pragma once

namespace zrnomat {

class Edition;

// The whole program: both editions' main() hands its edition here.
int RunZrnomat(int argc, char** argv, Edition& edition);

}  // namespace zrnomat
