// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

namespace zrnomat::art {

// One demonstration photograph of a catalogue item; the folder picks the view
// (close-up, against the sky, grains, plant, field, sheaf, cob), so that the
// pictures of one species differ from each other. No text: it would give the
// answer away.
QImage PaintDemoPhoto(int item, int folder);

// "No photograph available", for slots whose photograph does not exist.
QImage PaintPlaceholder();

}  // namespace zrnomat::art
