/*
 * Declares five panes of one pattern and the panel that holds them. A pane wraps a generated form,
 * and its setImage copies the image's data into widgets as text. Neither the panes nor LeftWindow
 * store the image pointer, so the image may be destroyed afterwards, but a changed image shows up
 * only after another setImage.
 */
#pragma once
// The "File Info" panel: the histogram above five information panes of a VXRAW container.

#include <QWidget>

class imageObject;
class histogramWindow;
class QTabWidget;
class QTableWidget;
class QTextEdit;

namespace Ui {
// Forward declarations keep the generated form headers out of this header. The names must match
// the classes in those headers; note that the first is RawFormat, without the Window ending.
class RawFormat;
class FrameInfoWindow;
class RegisterWindow;
class ISPPRegisterWindow;
class ISPPlatformInfoWindow;
} // namespace Ui

class RawFormatWindow : public QWidget {
    Q_OBJECT
public:
    explicit RawFormatWindow(QWidget *parent = nullptr);
    // Has to be defined where the generated header is included, since Ui::RawFormat is incomplete
    // here.
    ~RawFormatWindow() override;
    void setImage(imageObject *image);
    // The table still belongs to the pane, so the pointer is good only while the pane lives.
    QTableWidget *table() const;

private:
    // Owned by the pane, from the constructor to the destructor. QWidget cannot be copied, so two
    // panes never share one.
    Ui::RawFormat *ui;
};

class FrameInfoWindow : public QWidget {
    Q_OBJECT
public:
    explicit FrameInfoWindow(QWidget *parent = nullptr);
    ~FrameInfoWindow() override;
    void setImage(imageObject *image);
    QTableWidget *table() const;

private:
    Ui::FrameInfoWindow *ui;
};

class ISPPlatformInfoWindow : public QWidget {
    Q_OBJECT
public:
    explicit ISPPlatformInfoWindow(QWidget *parent = nullptr);
    ~ISPPlatformInfoWindow() override;
    void setImage(imageObject *image);
    QTableWidget *table() const;

private:
    Ui::ISPPlatformInfoWindow *ui;
};

class RegisterWindow : public QWidget {
    Q_OBJECT
public:
    explicit RegisterWindow(QWidget *parent = nullptr);
    ~RegisterWindow() override;
    void setImage(imageObject *image);
    QTextEdit *text() const;

private:
    Ui::RegisterWindow *ui;
};

// Same shape as RegisterWindow, but with its own form and the Ispp dump style.
class ISPPRegisterWindow : public QWidget {
    Q_OBJECT
public:
    explicit ISPPRegisterWindow(QWidget *parent = nullptr);
    ~ISPPRegisterWindow() override;
    void setImage(imageObject *image);
    QTextEdit *text() const;

private:
    Ui::ISPPRegisterWindow *ui;
};

class LeftWindow : public QWidget {
    Q_OBJECT
public:
    // Takes no parent, so whoever creates the panel must place it in a parent or delete it.
    LeftWindow();
    // Refreshes the five panes; the viewer refreshes the histogram itself.
    void setImage(imageObject *image);

    histogramWindow *histogram() const { return histogram_; }
    QTabWidget *tabs() const { return tabs_; }
    RawFormatWindow *rawFormatWindow() const { return rawFormat_; }
    FrameInfoWindow *frameInfoWindow() const { return frameInfo_; }
    RegisterWindow *registerWindow() const { return register_; }
    ISPPRegisterWindow *isppRegisterWindow() const { return isppRegister_; }
    ISPPlatformInfoWindow *platformInfoWindow() const { return platformInfo_; }

private:
    // Not deleted by hand: the histogram and the tabs are children of this widget, and the panes
    // are children of the tabs.
    histogramWindow *histogram_;
    QTabWidget *tabs_;
    RawFormatWindow *rawFormat_;
    FrameInfoWindow *frameInfo_;
    RegisterWindow *register_;
    ISPPRegisterWindow *isppRegister_;
    ISPPlatformInfoWindow *platformInfo_;
};
