#pragma once
// "Load Image": a picture file (jpg, bmp, png; the suffix compared exactly)
// through Qt's reader, or a raw NV12 frame (yuv, nv12) of the size entered in
// DialogYuvFormatSetting. Pictures come back as 32-bit RGB; the window hands
// them to the tab's PreviewPicture and refreshes that tab.

#include <QDialog>
#include <QImage>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lut3d {

enum class PictureKind { Image, Nv12, Unknown };
PictureKind pictureKind(const QString &path);

enum class PictureLoad { Cancelled, Unknown, Refused, Loaded, Unreadable };
struct LoadedPicture
{
    PictureLoad result = PictureLoad::Cancelled;
    QImage picture; // Loaded: 32-bit RGB; Unreadable: a null picture for the tab
};

// The open dialog, then loadPictureFile; *lastImageDir takes the chosen path.
LoadedPicture loadPictureWithDialog(QString *lastImageDir, QWidget *parent = nullptr);
// A picture file, or an NV12 frame with the size dialog (through prompts).
LoadedPicture loadPictureFile(const QString &path, QWidget *parent = nullptr);
// An NV12 frame of the given size: refused with "Error" / "Resolution error!"
// when the size is not even, above 8192 x 8192 or more than the file holds.
LoadedPicture loadNv12File(const QString &path, int width, int height, QWidget *parent = nullptr);

// The YUV size dialog (form "DialogYuvFormatSetting").
class DialogYuvFormatSetting : public QDialog
{
    Q_OBJECT
public:
    explicit DialogYuvFormatSetting(QWidget *parent = nullptr);

    QString formatName() const { return m_format; }
    int resolutionWidth() const { return m_width; }
    int resolutionHeight() const { return m_height; }

    QLineEdit *lineEditResW = nullptr;
    QLineEdit *lineEditResH = nullptr;
    QComboBox *comboBoxFormat = nullptr;
    QPushButton *pushButtonOK = nullptr;
    QPushButton *pushButtonCancel = nullptr;

public slots:
    void ok_on_clicked();
    void cancel_on_clicked();

private:
    void readSize();

    QString m_format;
    int m_width = 0;
    int m_height = 0;
};

} // namespace lut3d
