#pragma once

#include "catalogue.h"
#include "edition.h"
#include "engine.h"
#include "form1.h"
#include "form2.h"
#include "hooks.h"
#include "jpegwriter.h"
#include "picturebox.h"
#include "scriptedsource.h"

#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>

namespace zrnomat::testing {

// One flat colour per photograph file, so a slot's centre pixel tells which
// file it shows.
inline QColor PhotoColour(int folder, int item)
{
    return QColor(20 + item * 17, 30 + folder * 30, 100);
}
inline const QColor kPlaceholderColour{250, 10, 250};

inline bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8
        && std::abs(a.blue() - b.blue()) <= 8;
}

inline QColor CentreOf(const QImage& image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

inline void WriteFlatJpeg(const QString& path, const QColor& colour, QSize size = {40, 30})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(WriteJpegFile(image, path));
}

// A working directory holding a complete `obr` folder, made current for the
// life of the fixture.
class PhotoFolder {
public:
    PhotoFolder()
    {
        previous_ = QDir::currentPath();
        for (int item = 0; item < kItemCount; ++item) {
            for (int folder = 0; folder < kFolderCount; ++folder) {
                if (IsPictureAvailable(item, folder)) {
                    WriteFlatJpeg(Path(PicturePath(folder, item)), PhotoColour(folder, item));
                }
            }
        }
        WriteFlatJpeg(Path(PlaceholderPath()), kPlaceholderColour);
        QDir::setCurrent(dir_.path());
    }
    ~PhotoFolder() { QDir::setCurrent(previous_); }

    QString Path(const std::string& relative) const { return dir_.filePath(QString::fromStdString(relative)); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Both windows of one run, with the error box and the exit replaced.
struct Run {
    QStringList errors;
    int terminations = 0;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;

    Run(Edition& edition, std::deque<int> draws = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
    {
        Hooks().showError = [this](QWidget*, const QString& message) { errors << message; };
        Hooks().terminate = [this] { ++terminations; };
        form1 = std::make_unique<TForm1>(edition, std::make_unique<ScriptedSource>(std::move(draws)));
        form2 = std::make_unique<TForm2>(edition, *form1);
    }
    ~Run()
    {
        form2.reset();
        form1.reset();
        Hooks().showError = [](QWidget*, const QString&) {};
        Hooks().terminate = [] {};
    }

    const TForm1::Controls& quiz() const { return form1->controls(); }
    const TForm2::Controls& start() const { return form2->controls(); }

    // "OK" in the difficulty view, then wait until the quiz window has been
    // activated (activation arrives asynchronously, as from a window manager).
    bool Play(bool advanced = false)
    {
        (advanced ? start().RadioButton2 : start().RadioButton1)->setChecked(true);
        QTest::mouseClick(start().Button1, Qt::LeftButton);
        return WaitForActivation();
    }

    bool WaitForActivation()
    {
        return QTest::qWaitFor([this] { return form1->isActiveWindow(); });
    }

    void Answer(const QString& text)
    {
        if (quiz().ComboBox1->isVisible()) {
            quiz().ComboBox1->setCurrentIndex(quiz().ComboBox1->findText(text));
        } else {
            quiz().Edit1->setText(text);
        }
        QTest::mouseClick(quiz().BitBtn1, Qt::LeftButton);
    }

    QString CurrentName() const { return QString::fromUtf8(ItemNames[form1->game().CurrentItem()].data()); }
};

}  // namespace zrnomat::testing
