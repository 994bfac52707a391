/*
 * Shared helpers for the model tests: capturing Qt log output, reading and writing files, loading
 * a UI document, printing JSON and checking the object tree against its path map. The capture
 * works through one process-wide message handler and a list guarded by a mutex, so it lasts
 * exactly as long as the QtLogCapture object. The consistency check first walks the tree and
 * collects the objects it reaches, then uses that set to look for map entries that lead elsewhere.
 */
#include "iqtest_util.h"

#include <QMutexLocker>

namespace iqtest {

namespace {
QMutex captureMutex;
// Null while nothing is being captured. There is a single list, so only one capture may be alive
// at a time.
QStringList *captured = nullptr;
} // namespace

QtLogCapture::QtLogCapture()
{
    QMutexLocker lock(&captureMutex);
    // The list exists before the handler is installed, so the first message already has a place to
    // go.
    captured = new QStringList;
    previous = qInstallMessageHandler(&QtLogCapture::handler);
}

QtLogCapture::~QtLogCapture()
{
    // The old handler goes back first; a call still under way then waits for the mutex and finds
    // either the list or null.
    qInstallMessageHandler(previous);
    QMutexLocker lock(&captureMutex);
    delete captured;
    captured = nullptr;
}

// Messages are stored and not passed on to the previous handler, so they do not reach the console
// during a capture.
void QtLogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&captureMutex);
    if (captured)
        captured->append(msg);
}

QStringList QtLogCapture::lines() const
{
    QMutexLocker lock(&captureMutex);
    // Returns a copy made under the lock, which lets count() iterate without holding it.
    return captured ? *captured : QStringList();
}

// qDebug puts quotes around a QString and spaces between items, so both texts are normalised:
// node: "/g/x" matches node: /g/x.
static QString unquoted(const QString &s)
{
    QString out = s;
    out.remove(QLatin1Char('"'));
    return out.simplified();
}

bool QtLogCapture::contains(const QString &text) const { return count(text) > 0; }

// Counts matching lines, not occurrences within a line.
int QtLogCapture::count(const QString &text) const
{
    const QString want = unquoted(text);
    int n = 0;
    for (const QString &line : lines())
        if (unquoted(line).contains(want))
            ++n;
    return n;
}

void QtLogCapture::clear()
{
    QMutexLocker lock(&captureMutex);
    if (captured)
        captured->clear();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failure ends only this function; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void loadUi(JsonParser &parser, const QString &folder, const char *json)
{
    const QString file = folder + QStringLiteral("/ui.json");
    writeFile(file, QByteArray(json));
    parser.loadUIFile(file);
}

std::string print(const cJSON *n)
{
    // Keeps a missing node distinct from a JSON null, which prints as null.
    if (!n)
        return "<null>";
    char *p = cJSON_PrintUnformatted(n);
    std::string s = p ? p : "";
    cJSON_free(p);
    return s;
}

// Paths are resolved from the scene root, so /uapi nodes are not found here. The result still
// belongs to the document.
cJSON *node(IQGroupFilter &doc, const QString &path)
{
    return IQGroupFilter::GetJsonNode(path, doc.rootGroup ? doc.rootGroup->jsonRoot : nullptr);
}

namespace {

void walk(IQGroupFilter &doc, IQObject *n, std::set<IQObject *> &seen)
{
    seen.insert(n);
    // The map must hold this very object, not merely one with the same path.
    EXPECT_EQ(doc.pathMap.value(n->fullPath, nullptr), n) << "not mapped: " << n->fullPath.toStdString();
    for (IQObject *c : n->children)
        walk(doc, c, seen);
    // Group arrays keep their members per item, apart from children, so they need their own
    // descent.
    if (n->isGroupArrayKind()) {
        auto *array = static_cast<IQGroupArray *>(n);
        cJSON *json = array->jsonNode();
        EXPECT_EQ(array->items.size(), cJSON_GetArraySize(json)) << "item count of " << n->fullPath.toStdString();
        for (int k = 0; k < array->items.size(); ++k) {
            // The closing slash keeps item 1 from accepting paths of item 10: /l/1/ is no prefix
            // of /l/10/v.
            const QString prefix = array->fullPath + QLatin1Char('/') + QString::number(k) + QLatin1Char('/');
            for (IQObject *m : array->items.at(k)) {
                EXPECT_TRUE(m->fullPath.startsWith(prefix))
                    << m->fullPath.toStdString() << " in item " << k;
                walk(doc, m, seen);
            }
        }
    }
}

} // namespace

void expectConsistent(IQGroupFilter &doc)
{
    std::set<IQObject *> seen;
    if (doc.rootGroup)
        walk(doc, doc.rootGroup, seen);
    // These groups are not reached from rootGroup, so they are walked as extra roots when mapped.
    for (const char *top : {"/sensor_calib", "/module_calib", "/uapi/0", "/sys_static_cfg"})
        if (IQObject *g = doc.pathMap.value(QString::fromLatin1(top), nullptr))
            walk(doc, g, seen);
    // The reverse direction: each entry must lead to an object the walk reached, stored under its
    // own path. A null value fails the first check and skips the second.
    for (auto it = doc.pathMap.constBegin(); it != doc.pathMap.constEnd(); ++it) {
        EXPECT_TRUE(seen.count(it.value())) << "maps a node outside the tree: " << it.key().toStdString();
        if (it.value())
            EXPECT_EQ(it.value()->fullPath, it.key());
    }
}

} // namespace iqtest
