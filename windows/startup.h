// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zrnomat {

class Edition;

// Names the application after the edition's desktop id and gives every
// window its icon; needs the application object.
void ApplyDesktopIdentity(const Edition& edition);

// The whole program: both editions' main() hands its edition here.
int RunZrnomat(int argc, char** argv, Edition& edition);

}  // namespace zrnomat
