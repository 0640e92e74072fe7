// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "photos/jpegloader.h"
#include "windows/formlayout.h"

#include <QImage>
#include <QWidget>

namespace zrnomat {

// A picture shown centred and shrunk to fit (never enlarged), stretched, or
// at natural size. Clicks on release, like a button; one that Tab reaches
// also clicks on Enter or Space.
class PictureBox : public QWidget {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    void SetShowAs(ShowAs showAs);
    ShowAs GetShowAs() const { return showAs_; }
    void SetAnchor(Anchor anchor);

    // `source` is the file the picture came from, so it can be read again
    // at another size; empty for pictures made in memory.
    void SetPicture(const QImage& picture, const QString& source = {});
    void ClearPicture();
    const QImage& Picture() const { return picture_; }
    const QString& Source() const { return source_; }

    // What a decode for this box must cover, in device pixels.
    DecodeRequest RequestForBox() const;
    // Where the picture is drawn, in the box's coordinates.
    QRect ShownRect();

signals:
    void clicked();
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const QImage& Scaled();

    QImage picture_;
    QString source_;
    ShowAs showAs_ = ShowAs::FitInside;
    Anchor anchor_ = Anchor::Centre;
    bool pressed_ = false;

    // Smooth scaling is costly; it is done once per picture and size.
    QImage scaled_;
    QSize scaledFor_;
    qreal scaledRatio_ = 0;
};

}  // namespace zrnomat
