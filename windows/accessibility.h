// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <span>
#include <vector>

class QWidget;

namespace zrnomat {

class PictureBox;

// What a screen reader is told beyond what the controls say of themselves.
namespace accessibility {

// Once per process, before the windows are built: the windows' and panels' children are read in the
// order they stand on the screen, top to bottom and left to right (their
// stacking order is the layout's, which is no reading order), and picture
// boxes are images with an action. Panels are named by their captions
// without the blanks that pad them.
void Install();

// Marks `window` as one whose children, and its panels' children, are read
// in the order they stand; before its controls are built, since each is
// known to the screen reader from then on.
void ReadInScreenOrder(QWidget* window);

// `widgets` of one window as they are read: top to bottom, and left to
// right along a line.
std::vector<QWidget*> InScreenOrder(std::vector<QWidget*> widgets);

// Names each slot for a screen reader: "Fotografie 2 ze 6", counted in
// reading order among those showing a photograph, or that it shows the
// placeholder; `placeholderPath` is the file the placeholder comes from.
void NameSlots(std::span<PictureBox* const> boxes, const QString& placeholderPath);

// Says `text` at once, over whatever the screen reader is saying: an
// announcement where Qt has one, else an alert that appears in `window`.
void Announce(QWidget* window, const QString& text);

}  // namespace accessibility

}  // namespace zrnomat
