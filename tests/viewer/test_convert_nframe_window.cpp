// The "BatchConversion" window: its form, the radio buttons, the format combo, loading with its
// boxes, the run's messages and progress, and how the viewer opens it.
#include "convertnframe.h"
#include "prompts.h"
#include "rawfixtures.h"
#include "vximageviewer.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture shared by the window tests. Members are destroyed in reverse order, so the window goes
// first while the scripted prompts and the temporary folder still exist; keep that declaration
// order.
class BatchWindow : public ::testing::Test {
protected:
    // The members exist before SetUp runs, so the scripted prompts are already there when the
    // window is built.
    void SetUp() override { window = std::make_unique<ConvertNFrame>(); }

    // Looks a widget up by object name and type. The check is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value; a wrong name is reported and null goes back to
    // the caller.
    template <class T> T *child(const char *name)
    {
        T *w = window->findChild<T *>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    QSpinBox *spin(const char *name) { return child<QSpinBox>(name); }
    // Creates the parent folder first, so a name with a folder in it, such as "in/hdr.vxraw",
    // works as well. Returns the full path that the file dialog is then scripted to answer.
    QString file(const QString &name, const fixtures::Bytes &bytes)
    {
        const QString p = work.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(p).path()));
        EXPECT_TRUE(fixtures::writeFile(p.toStdString(), bytes));
        return p;
    }
    // Open with these answers of the file dialog.
    void open(const QStringList &paths)
    {
        // The answer must be queued before the click, because the dialog is asked for while
        // click() is still running.
        script.queueFileNames(paths);
        child<QPushButton>("btnOpen")->click();
    }
    QStringList boxes()
    {
        // Renders the recorded prompts as "kind title / text" and leaves out the file dialog. An
        // empty title therefore shows as two spaces, as in "about  / Open file successfully!".
        QStringList out;
        for (const auto &s : script.shown())
            if (s.kind != "open-files")
                out << s.kind + " " + s.title + " / " + s.text;
        // Clearing the record makes each call return just what was shown since the previous one.
        // Anything else needed from script.shown() has to be read before this.
        script.clear();
        return out;
    }
    // n frames of a 10-bit non-compact capture of w x h.
    static fixtures::Bytes capture(int w, int h, int frames, int skip = 0)
    {
        // A sample takes a two-byte word, so an 8 x 4 frame is 64 bytes and three frames are 192.
        // The frame number k goes into the pattern to make the frames differ.
        fixtures::Bytes out;
        for (int k = 0; k < frames; ++k) {
            out.insert(out.end(), size_t(skip), 0xCC);
            const fixtures::Bytes f =
                fixtures::plainRaw(fixtures::userFormat(w, h, 10, false), fixtures::samplePattern(w, h, k, 10));
            out.insert(out.end(), f.begin(), f.end());
        }
        return out;
    }
    void setSize(int w, int h, int bpp)
    {
        spin("spinWidth")->setValue(w);
        spin("spinHeight")->setValue(h);
        spin("spinBpp")->setValue(bpp);
    }

    QTemporaryDir work;
    ScriptedPrompts script;
    std::unique_ptr<ConvertNFrame> window;
};

} // namespace

TEST_F(BatchWindow, FormFieldsRangesAndInitialState)
{
    EXPECT_EQ(window->objectName(), "ConvertNFrame");
    EXPECT_EQ(window->windowTitle(), "BatchConversion");
    EXPECT_EQ(window->size(), QSize(386, 481));
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());

    const struct {
        const char *name;
        QStringList items;
    } combos[] = {{"comboFormat", {"Raw to VXRawV2", "VXRawV2 to Raw"}},
                  {"comboBayer", {"Bayer BGGR", "Bayer GBRG", "Bayer GRBG", "Bayer RGGB"}}};
    for (const auto &c : combos) {
        SCOPED_TRACE(c.name);
        QComboBox *box = child<QComboBox>(c.name);
        // An ASSERT, because the loop below indexes the expected items by the combo's own count.
        ASSERT_EQ(box->count(), c.items.size());
        for (int i = 0; i < box->count(); ++i) {
            EXPECT_EQ(box->itemText(i), c.items[i]);
            // The item data has to equal the index, so reading either one gives the same code.
            EXPECT_EQ(box->itemData(i).toInt(), i);
        }
        EXPECT_EQ(box->currentIndex(), 0);
    }
    const struct {
        const char *name;
        int min, max, value;
    } spins[] = {{"spinWidth", 0, 65535, 1920}, {"spinHeight", 0, 65535, 1080}, {"spinBpp", 0, 16, 10},
                 {"spinAlign", 1, 256, 1},      {"spinSkip", 0, 65535, 0},      {"spinExpreg", 0, 65535, 1},
                 {"spinGainreg", 0, 65535, 1}};
    for (const auto &s : spins) {
        SCOPED_TRACE(s.name);
        QSpinBox *box = spin(s.name);
        EXPECT_EQ(box->minimum(), s.min);
        EXPECT_EQ(box->maximum(), s.max);
        EXPECT_EQ(box->value(), s.value);
    }
    EXPECT_EQ(spin("spinExpreg")->displayIntegerBase(), 10);
    const struct {
        const char *name;
        double min, max, step;
        int decimals;
        double value;
    } doubles[] = {{"dspinExp", 0, 65535, 0.001, 3, 0.01},
                   {"dspinGain", 1, 65535, 0.01, 2, 1},
                   {"dspinRGain", 0, 65535, 0.01, 2, 1},
                   {"dspinBGain", 0, 65535, 0.01, 2, 1}};
    for (const auto &d : doubles) {
        SCOPED_TRACE(d.name);
        auto *box = child<QDoubleSpinBox>(d.name);
        EXPECT_DOUBLE_EQ(box->minimum(), d.min);
        EXPECT_DOUBLE_EQ(box->maximum(), d.max);
        EXPECT_DOUBLE_EQ(box->singleStep(), d.step);
        EXPECT_EQ(box->decimals(), d.decimals);
        EXPECT_DOUBLE_EQ(box->value(), d.value);
    }
    // The checked state set up front runs no slot: Align starts enabled although Non-Compact is checked.
    EXPECT_TRUE(spin("spinAlign")->isEnabled());
    // Each pair is exclusive.
    const struct {
        const char *first, *second;
    } pairs[] = {{"rbtnNoncompact", "rbtnCompact"}, {"rbtnLE", "rbtnBE"}, {"rbtnLSB", "rbtnMSB"}};
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.first);
        QRadioButton *a = child<QRadioButton>(p.first);
        QRadioButton *b = child<QRadioButton>(p.second);
        // Without a group the id checks below would go through a null pointer, so the test stops
        // here.
        ASSERT_TRUE(a->group());
        EXPECT_EQ(a->group(), b->group());
        // The ids double as setting values: with Non-Compact checked, the run test finds compact
        // equal to 0.
        EXPECT_EQ(a->group()->id(a), 0);
        EXPECT_EQ(a->group()->id(b), 1);
        EXPECT_TRUE(a->isChecked());
        // Clicks the second button and then the first again, which proves the exclusion both ways
        // and leaves the pair as it started.
        b->click();
        EXPECT_FALSE(a->isChecked());
        a->click();
        EXPECT_FALSE(b->isChecked());
    }
    EXPECT_EQ(child<QProgressBar>("progressBar")->value(), 0);
    EXPECT_TRUE(child<QGroupBox>("groupBox_import")->isEnabled());
    EXPECT_TRUE(child<QGroupBox>("groupBox_export")->isEnabled());
}

TEST_F(BatchWindow, RadioButtonsAndFormatCombo)
{
    QSpinBox *align = spin("spinAlign");
    // A value other than 1, so that the first row can show the click resetting it. The later rows
    // expect 1, which means that Compact enables the field but does not bring 64 back.
    align->setValue(64);
    const struct {
        const char *what;
        const char *button; // clicked, or none for a combo change
        int format;
        bool alignEnabled;
        int alignValue;
        bool groups;
    } rows[] = {
        {"Non-Compact clicked: Align off and 1", "rbtnNoncompact", 0, false, 1, true},
        {"Compact clicked: Align on again", "rbtnCompact", 0, true, 1, true},
        {"the endian group leaves Align", "rbtnBE", 0, true, 1, true},
        {"the bit-order group leaves Align", "rbtnMSB", 0, true, 1, true},
        {"VXRawV2 to Raw disables both groups", nullptr, 1, true, 1, false},
        {"Raw to VXRawV2 enables them", nullptr, 0, true, 1, true},
    };
    // The rows run in order on one window, and each starts from the state the previous one left.
    // The first clicks a button that is already checked, so the effect has to come from the click
    // and not from a change of state.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.button)
            child<QRadioButton>(r.button)->click();
        else
            child<QComboBox>("comboFormat")->setCurrentIndex(r.format);
        // Asks for the enabled state relative to the import group. With format 1 the group is
        // disabled and a plain isEnabled() would be false, although Align's own flag is still on.
        EXPECT_EQ(align->isEnabledTo(child<QGroupBox>("groupBox_import")), r.alignEnabled);
        EXPECT_EQ(align->value(), r.alignValue);
        EXPECT_EQ(child<QGroupBox>("groupBox_import")->isEnabled(), r.groups);
        EXPECT_EQ(child<QGroupBox>("groupBox_export")->isEnabled(), r.groups);
    }
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(BatchWindow, LoadingAndItsMessages)
{
    // Two frames here and one in the next file, yet loading both gives 2: the count is of files,
    // not of frames.
    const QString a = file("a.raw", capture(8, 4, 2));
    const QString b = file("b.raw", capture(8, 4, 1));
    const QString empty = file("empty.raw", {});
    const QString missing = work.filePath("missing.raw");
    const struct {
        const char *what;
        QStringList paths;
        QStringList boxes;
        int loaded;
    } rows[] = {
        {"cancelled", {}, {"warning Error / Open file failed"}, 0},
        {"two files", {a, b}, {"about  / Open file successfully!"}, 2},
        {"a missing file stops the load", {a, missing, b}, {"warning Error / Open " + missing + "failed!"}, 1},
        {"an empty file stops it too", {empty, a}, {"warning Error / The size of " + empty + "is error!"}, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        open(r.paths);
        // Taken before boxes() is called, since that clears the record and also drops the file
        // dialog's entry.
        const auto asked = script.shown();
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.first().kind, "open-files");
        EXPECT_EQ(asked.first().title, "Pick Image Files (*.raw)");
        EXPECT_EQ(asked.first().text, "");
        EXPECT_EQ(asked.first().filter, "");
        EXPECT_EQ(boxes(), r.boxes);
        // The selection keeps all the chosen paths even when loading stopped early. In the third
        // row that is three paths against one loaded file, and Convert refuses on this mismatch.
        EXPECT_EQ(window->selectedPaths(), r.paths);
        EXPECT_EQ(window->loadedCount(), r.loaded);
        EXPECT_TRUE(child<QPushButton>("btnConvert")->isEnabled()) << "enabled on every way out";
        // Convert needs every selected file loaded.
        if (r.loaded != r.paths.size() || r.loaded == 0) {
            // The row with two loaded files stays out of this branch, because a click there would
            // start a real run and create the result folder that must not exist at the end.
            child<QPushButton>("btnConvert")->click();
            EXPECT_EQ(boxes(), QStringList{"warning Warning / Please load image file first"});
        }
    }
    EXPECT_FALSE(QDir(work.filePath("result")).exists()) << "no run happened";
}

// The run's refusals and failures: each box, what stays on disk, the buttons afterwards.
TEST_F(BatchWindow, RunMessagesAndProgress)
{
    const QString first = file("first.raw", capture(8, 4, 3));
    const QString over = file("over.raw", [] {
        fixtures::Bytes b = capture(8, 4, 2);
        // Two whole frames are 128 bytes, so this file has 129. Loading accepts it; the size is
        // compared with the setting during the run.
        b.push_back(0);
        return b;
    }());
    open({first, over});
    ASSERT_EQ(window->loadedCount(), 2);
    // Drops the message about the successful load, so the comparisons below see the run's boxes
    // alone.
    boxes();
    QList<int> progress;
    QObject::connect(window.get(), &ConvertNFrame::signalSetprogressBarValue, [&](int v) { progress << v; });

    struct Row {
        const char *what;
        int width, height, bpp;
        QStringList boxes;
    };
    const Row refusals[] = {
        {"bpp 8 has no container line layout", 8, 4, 8, {"warning Warning / Please fill in load setting first "}},
        {"bpp 11", 8, 4, 11, {"warning Warning / Please fill in load setting first "}},
        {"width 0", 0, 4, 10, {"warning Warning / Please fill in load setting first "}},
        {"height 0", 8, 0, 10, {"warning Warning / Please fill in load setting first "}},
        {"a width of no whole 4-pixel groups at 10 bits", 6, 4, 10,
         {"warning Warning / Please fill in load setting first "}},
    };
    for (const Row &r : refusals) {
        SCOPED_TRACE(r.what);
        progress.clear();
        setSize(r.width, r.height, r.bpp);
        child<QPushButton>("btnConvert")->click();
        EXPECT_EQ(boxes(), r.boxes);
        // A refused run still sets the bar back to 0, and emits nothing after that.
        EXPECT_EQ(progress, QList<int>{0});
        EXPECT_FALSE(QDir(work.filePath("result")).exists());
        EXPECT_TRUE(child<QPushButton>("btnOpen")->isEnabled());
    }

    // The second file is one byte over: the run stops there, the first file's outputs stay.
    setSize(8, 4, 10);
    // This and the next two lines choose values other than the defaults, so the setting checked
    // below must have come from the form.
    child<QDoubleSpinBox>("dspinExp")->setValue(0.02);
    spin("spinGainreg")->setValue(7);
    child<QComboBox>("comboBayer")->setCurrentIndex(3);
    progress.clear();
    child<QPushButton>("btnConvert")->click();
    EXPECT_EQ(boxes(), QStringList{"warning Error / The load setting is error"});
    const QStringList written = QDir(work.filePath("result")).entryList(QDir::Files);
    // No frame of the second file is written, although its first 128 bytes would make two whole
    // ones.
    EXPECT_EQ(written, QStringList({"first_Frame000000.vxraw", "first_Frame000001.vxraw", "first_Frame000002.vxraw"}));
    // Two files share the 100 percent, so the first has 50, spread over its three frames: 100/6 is
    // 16, 200/6 is 33 and 300/6 is 50, all rounded down.
    EXPECT_EQ(progress, QList<int>({0, 16, 33, 50}));
    EXPECT_TRUE(child<QPushButton>("btnOpen")->isEnabled());
    const NFrameConvertSetting &s = window->lastSetting();
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.bayer, 3);
    EXPECT_EQ(s.format, 0);
    EXPECT_EQ(s.gainReg, 7);
    EXPECT_FLOAT_EQ(s.expTime, 0.02f);
    EXPECT_EQ(s.compact, 0);

    // Both files whole: progress ends at 100.
    open({first});
    // A new selection replaces the old one, so the oversized file is gone. Its load message is
    // dropped here because a complete run is expected to show no box.
    boxes();
    progress.clear();
    child<QPushButton>("btnConvert")->click();
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(progress.last(), 100);
    EXPECT_EQ(child<QProgressBar>("progressBar")->value(), 100);
}

TEST_F(BatchWindow, ContainersToPlainFilesIgnoreTheImportSetting)
{
    fixtures::ContainerSpec spec;
    spec.width = 8;
    spec.height = 4;
    // Mode 2 stores two frames, which become one short and one long output file.
    spec.hdrMode = 2;
    // The subfolder shows that the result folder is made beside the source files and not in the
    // working folder's root.
    const QString hdr = file("in/hdr.vxraw", fixtures::container(spec));
    const QString plain = file("in/plain.raw", capture(8, 4, 1));
    // The container comes first, so its outputs are already written when the plain file stops the
    // run.
    open({hdr, plain});
    boxes();
    child<QComboBox>("comboFormat")->setCurrentIndex(1);
    setSize(0, 0, 8); // would be refused by the other direction
    QStringList wrote;
    QObject::connect(window.get(), &ConvertNFrame::outputWritten, [&](const QString &p) { wrote << p; });
    child<QPushButton>("btnConvert")->click();
    EXPECT_EQ(boxes(), QStringList{"warning Error / Can not find Raw Format Block! "});
    const QString result = work.filePath("in/result/");
    EXPECT_EQ(wrote, QStringList({result + "hdr_short.raw", result + "hdr_long.raw"}));
    const fixtures::Bytes shortFrame = fixtures::readFile((result + "hdr_short.raw").toStdString());
    const std::vector<uint16_t> expected = fixtures::containerFrameSamples(spec, 0);
    // Each sample is written as two bytes, low byte first, which is how the loop below puts it
    // together again.
    ASSERT_EQ(shortFrame.size(), expected.size() * 2);
    for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(shortFrame[2 * k] | (shortFrame[2 * k + 1] << 8), expected[k]) << k;
    EXPECT_EQ(window->lastSetting().format, 1);
    EXPECT_EQ(window->lastSetting().width, 0) << "the setting is cleared and not filled for this direction";
    EXPECT_EQ(child<QProgressBar>("progressBar")->value(), 50) << "no step for the file without a record";
}

TEST(BatchWindowOfTheViewer, EachCommandOpensANewWindow)
{
    QTemporaryDir work;
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir(work.path()).mkpath("config"));
    QDir::setCurrent(work.path());
    {
        // Declared before the viewer so that it outlives it. The inner scope ends both before the
        // working directory is restored.
        ScriptedPrompts script;
        VXImageViewer viewer;
        viewer.show();
        QAction *command = nullptr;
        // The menu is found by its text, in which the ampersand marks the shortcut letter.
        // value(0) gives null for an empty menu, which the ASSERT below catches.
        for (QAction *m : viewer.menuBar()->actions())
            if (m->text() == "&Edit")
                command = m->menu()->actions().value(0);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->text(), "&Batch Conversion");
        command->trigger();
        command->trigger();
        // The windows are children of the viewer, so it owns them. Two commands must give two
        // windows, not raise the same one again.
        const QList<ConvertNFrame *> windows = viewer.findChildren<ConvertNFrame *>();
        ASSERT_EQ(windows.size(), 2);
        for (ConvertNFrame *w : windows) {
            EXPECT_TRUE(w->isVisible());
            // A widget with a parent is normally embedded in it; this one must still be a
            // top-level window.
            EXPECT_TRUE(w->isWindow());
            EXPECT_FALSE(w->isModal());
        }
        // A QPointer turns null when its object is destroyed, so it can be tested after the close
        // without touching a dead window.
        QPointer<ConvertNFrame> first = windows.first();
        first->close();
        EXPECT_TRUE(first) << "closing only hides it";
        EXPECT_FALSE(first->isVisible());
        EXPECT_TRUE(script.shown().isEmpty());
    }
    // Done before the temporary folder goes out of scope, because some platforms refuse to remove
    // the current directory.
    QDir::setCurrent(previous);
}
