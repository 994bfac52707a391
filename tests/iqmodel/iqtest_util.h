#pragma once

#include "iqgroupfilter.h"
#include "jsonparser.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace iqtest {

// Runs each test in its own empty working folder ("Write.json",
// "MismatchParam.txt" and "./config/config.ini" are relative to it).
class WorkDir
{
public:
    WorkDir() : previous(QDir::currentPath())
    {
        QDir::setCurrent(dir.path());
    }
    ~WorkDir() { QDir::setCurrent(previous); }
    QString path(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};

// Collects every Qt debug line while alive.
class QtLogCapture
{
public:
    QtLogCapture();
    ~QtLogCapture();
    QStringList lines() const;
    // True when some line contains every given piece (Qt's quoting aside).
    bool contains(const QString &text) const;
    int count(const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg);
    QtMessageHandler previous = nullptr;
};

void writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);

// Writes ui JSON to a file and loads it into doc through parser.
void loadUi(JsonParser &parser, const QString &folder, const char *json);

std::string print(const cJSON *node);
cJSON *node(IQGroupFilter &doc, const QString &path); // under the scene root

// Checks the path-map invariants of the whole document.
void expectConsistent(IQGroupFilter &doc);

} // namespace iqtest
