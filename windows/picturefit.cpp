/*
 * Works out how large a picture appears in a box under each ShowAs mode, and resamples it only
 * when that size differs from its own.
 */
#include "picturefit.h"

namespace zrnomat {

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
        return picture.scaled(box, Qt::KeepAspectRatio);
    }
    return picture;
}

QImage ScaledForShow(const QImage& picture, QSize box, ShowAs showAs)
{
    const QSize shown = ShownSize(picture.size(), box, showAs);
    // A 1000 x 1 picture fitted into 100 x 100 comes out as 100 x 0, so it is returned unscaled.
    if (shown == picture.size() || shown.isEmpty()) {
        return picture;
    }
    return picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace zrnomat
