/*
 * Loads a picture for the tool and reports the outcome as a LoadedPicture. The path's suffix picks
 * the route: image files go through QImageReader, raw frames through the size dialog and then
 * loadNv12File. Both routes keep to kMaxPicturePixels and deliver 32-bit pixels. A refusal shows a
 * warning box, while a cancelled dialog returns the default result, Cancelled.
 */
#include "imageload.h"

#include "nv12.h"

#include "prompts.h"

#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lut3d {

namespace {

// Shared by the refusals of both routes, so a short file or a failed allocation shows the same
// resolution message as a bad size.
LoadedPicture refused(QWidget *parent)
{
    prompts::warning(parent, QStringLiteral("Error"), QStringLiteral("Resolution error!"));
    return {PictureLoad::Refused, QImage()};
}

} // namespace

PictureKind pictureKind(const QString &path)
{
    // Without a dot lastIndexOf gives -1 and the suffix becomes the whole path; the test below
    // keeps a file named just "jpg" from passing as an image.
    const QString suffix = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1);
    if (path.lastIndexOf(QLatin1Char('.')) < 0)
        return PictureKind::Unknown;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("bmp") || suffix == QLatin1String("png"))
        return PictureKind::Image;
    if (suffix == QLatin1String("yuv") || suffix == QLatin1String("nv12"))
        return PictureKind::Nv12;
    return PictureKind::Unknown;
}

LoadedPicture loadPictureWithDialog(QString *lastImageDir, QWidget *parent)
{
    // The last chosen path is where the dialog starts; a cancelled dialog leaves it unchanged.
    const QString path = prompts::openFileName(parent, QStringLiteral("Pick an image file"), *lastImageDir,
                                               QStringLiteral("jpg(*.jpg);;bmp(*.bmp);;png(*.png);;yuv(*.yuv);;nv12(*.nv12)"));
    if (path.isEmpty())
        return {};
    *lastImageDir = path;
    return loadPictureFile(path, parent);
}

LoadedPicture loadPictureFile(const QString &path, QWidget *parent)
{
    switch (pictureKind(path)) {
    case PictureKind::Image: {
        QImageReader reader(path, "bmp,jpeg,png,jpg");
        // The format comes from the file's bytes, so a PNG saved under a .jpg name still loads.
        reader.setDecideFormatFromContent(true);
        // Asks for the size before decoding, so an oversized picture is refused before its pixels
        // take up memory.
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * qint64(size.height()) > kMaxPicturePixels)
            return refused(parent);
        QImage picture = reader.read();
        // No warning box here: the caller learns of the failure from the result alone.
        if (picture.isNull())
            return {PictureLoad::Unreadable, QImage()};
        // Repeats the limit for formats that reported no valid size before decoding.
        if (qint64(picture.width()) * qint64(picture.height()) > kMaxPicturePixels)
            return refused(parent);
        // Indexed and greyscale pictures become 32-bit before their bytes are read.
        if (picture.depth() != 32)
            picture = picture.convertToFormat(QImage::Format_RGB32);
        return {PictureLoad::Loaded, picture};
    }
    case PictureKind::Nv12: {
        DialogYuvFormatSetting dialog(parent);
        // The dialog lives on the stack, and its size fields are read only after it was accepted.
        if (prompts::runDialog(&dialog) != QDialog::Accepted)
            return {};
        return loadNv12File(path, dialog.resolutionWidth(), dialog.resolutionHeight(), parent);
    }
    case PictureKind::Unknown:
        break;
    }
    // An unknown suffix leaves a debug line and a result code, but no warning box.
    qDebug() << "Unknow format file!";
    return {PictureLoad::Unknown, QImage()};
}

LoadedPicture loadNv12File(const QString &path, int width, int height, QWidget *parent)
{
    QFile file(path);
    // A file that cannot be opened counts as 0 bytes, which no valid size fits, so it ends in the
    // refusal below.
    const qint64 available = file.open(QIODevice::ReadOnly) ? file.size() : 0;
    if (!nv12FrameFits(width, height, uint64_t(std::max<qint64>(available, 0))))
        return refused(parent);
    const qint64 needed = nv12FrameBytes(width, height);
    // Reads just the first frame; bytes after it are ignored. For 1920 x 1080 that is 3110400
    // bytes.
    const QByteArray bytes = file.read(needed);
    // The file can still deliver less than its reported size, and the decoder would then read past
    // the buffer.
    if (bytes.size() != needed)
        return refused(parent);
    // QImage is null when its memory cannot be allocated, so test it before bits() is handed to
    // the decoder.
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull())
        return refused(parent);
    // The decoder writes packed rows: RGB32 lines are width*4 bytes, no padding.
    decodeNv12ToRgb32(picture.bits(), width, height, reinterpret_cast<const uint8_t *>(bytes.constData()));
    return {PictureLoad::Loaded, picture};
}

// Builds the form in code: a grid with the size row, the format row and the buttons. The widgets
// are children of the dialog, which deletes them.
DialogYuvFormatSetting::DialogYuvFormatSetting(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DialogYuvFormatSetting"));
    setWindowTitle(tr("YUV Format Setting"));
    resize(783, 159);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto *gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout_2"));
    auto *label = new QLabel(tr("Resolution:"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(label, 0, 0);
    auto *sizeRow = new QHBoxLayout();
    sizeRow->setObjectName(QStringLiteral("horizontalLayout"));
    lineEditResW = new QLineEdit(this);
    lineEditResW->setObjectName(QStringLiteral("lineEditResW"));
    lineEditResW->setAlignment(Qt::AlignCenter);
    auto *times = new QLabel(tr("x"), this);
    times->setObjectName(QStringLiteral("label_2"));
    lineEditResH = new QLineEdit(this);
    lineEditResH->setObjectName(QStringLiteral("lineEditResH"));
    lineEditResH->setAlignment(Qt::AlignCenter);
    sizeRow->addWidget(lineEditResW);
    sizeRow->addWidget(times);
    sizeRow->addWidget(lineEditResH);
    gridLayout->addLayout(sizeRow, 0, 1, 1, 2);
    auto *formatLabel = new QLabel(tr("Format:"), this);
    formatLabel->setObjectName(QStringLiteral("label_3"));
    formatLabel->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(formatLabel, 1, 0);
    comboBoxFormat = new QComboBox(this);
    comboBoxFormat->setObjectName(QStringLiteral("comboBoxFormat"));
    // NV12 is the one format on offer, and as the first item it is selected from the start.
    comboBoxFormat->addItem(QStringLiteral("NV12"));
    gridLayout->addWidget(comboBoxFormat, 1, 1, 1, 2);
    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    pushButtonOK = new QPushButton(tr("OK"), this);
    pushButtonOK->setObjectName(QStringLiteral("pushButtonOK"));
    pushButtonCancel = new QPushButton(tr("Cancel"), this);
    pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
    buttons->addWidget(pushButtonOK);
    buttons->addWidget(pushButtonCancel);
    gridLayout->addLayout(buttons, 2, 0, 1, 3);
    verticalLayout->addLayout(gridLayout);
    connect(pushButtonOK, &QPushButton::clicked, this, &DialogYuvFormatSetting::ok_on_clicked);
    connect(pushButtonCancel, &QPushButton::clicked, this, &DialogYuvFormatSetting::cancel_on_clicked);
}

void DialogYuvFormatSetting::readSize()
{
    // A text that is no number gives 0.
    m_width = lineEditResW->text().toInt();
    // No range test here: a 0 or negative entry is accepted by the dialog and refused later by
    // nv12FrameFits.
    m_height = lineEditResH->text().toInt();
}

void DialogYuvFormatSetting::ok_on_clicked()
{
    // The fields must be filled before accept() ends the dialog, since the caller reads them
    // afterwards.
    readSize();
    m_format = comboBoxFormat->currentText();
    accept();
}

void DialogYuvFormatSetting::cancel_on_clicked()
{
    // The typed size is kept on cancel too, but the format name is not updated.
    readSize();
    reject();
}

} // namespace lut3d
