// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/picturefit.h"

#include <algorithm>
#include <cmath>

namespace zrnomat {

// Works out the size a picture takes in a box and scales it to that. ScaledForShow resamples only
// when ShownSize differs from the picture's own size.
QSize ShownSize(QSize picture, QSize box, ShowAs showAs)
{
    if (picture.isEmpty() || box.isEmpty()) {
        return picture;
    }
    switch (showAs) {
    case ShowAs::Fill:
        return box;
    case ShowAs::Natural:
        return picture;
    case ShowAs::FitInside:
        if (picture.width() <= box.width() && picture.height() <= box.height()) {
            return picture;
        }
        {
            // Rounded, not truncated: a 1200 x 900 photograph in a 233 box is
            // 233 x 175.
            const double ratio =
                std::min(double(box.width()) / picture.width(), double(box.height()) / picture.height());
            // The smaller ratio decides, so both sides fit. The lower bound keeps a thin picture
            // visible: 4000 x 5 in a 233 box would round to a height of 0.
            return QSize(std::clamp(int(std::lround(picture.width() * ratio)), 1, box.width()),
                         std::clamp(int(std::lround(picture.height() * ratio)), 1, box.height()));
        }
    }
    return picture;
}

QImage ScaledForShow(const QImage& picture, QSize box, ShowAs showAs)
{
    const QSize shown = ShownSize(picture.size(), box, showAs);
    if (shown == picture.size() || shown.isEmpty()) {
        return picture;
    }
    // The target already has its final proportions, so Qt must not adjust them again.
    return picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace zrnomat
