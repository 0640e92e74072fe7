// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zrnomat {

class Edition;

// Names the application after the edition's desktop id and gives every
// window its icon; needs the application object.
void ApplyDesktopIdentity(const Edition& edition);

// Whether the first question's files look whole: there, readable, with a
// JPEG's start and end marker. Only then does the start window come up
// before they are decoded; a fault seen now is reported before it, as it
// always was.
bool FirstQuestionLooksWhole(const Edition& edition);

// The whole program: both editions' main() hands its edition here.
// `beforeLoop`, when given, runs once the windows exist, just before the
// event loop.
int RunZrnomat(int argc, char** argv, Edition& edition, void (*beforeLoop)() = nullptr);

}  // namespace zrnomat
