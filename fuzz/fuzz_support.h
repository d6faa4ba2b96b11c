#pragma once
// Shared by the fuzz targets: the input split into parts, a scratch portable folder and the Qt application
// the readers' coroutines need. Each target defines LLVMFuzzerTestOneInput; built with libFuzzer
// (scripts/fuzz.sh) or with replay_main.cpp, which runs a corpus once (the test run).

#include "core/project/project_paths.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// The input's parts, separated by a line "===" ("a\n===\nb"); missing parts are empty.
inline QList<QByteArray> parts(const uint8_t *data, size_t size, int count)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> found;
    qsizetype from = 0;
    while (found.size() < count - 1) {
        const qsizetype at = input.indexOf("\n===\n", from);
        if (at < 0)
            break;
        found << input.mid(from, at - from);
        from = at + 5;
    }
    found << input.mid(from);
    while (found.size() < count)
        found << QByteArray();
    return found;
}

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(application);
}

// A portable folder that starts empty for every input: <scratch>/project, beside <scratch>/outside, which
// nothing may touch.
class Scratch
{
public:
    Scratch()
    {
        ensureApplication();
        QDir(m_dir.path()).mkpath(QStringLiteral("project/config/state"));
        QDir(m_dir.path()).mkpath(QStringLiteral("outside"));
        write(QStringLiteral("../outside/keep.json"), "{\"userId\":\"u\"}");
    }
    QString root() const { return m_dir.path() + QStringLiteral("/project"); }
    ProjectPaths paths() const { return ProjectPaths(root()); }
    QString path(const QString &relative) const { return root() + QLatin1Char('/') + relative; }
    void write(const QString &relative, const QByteArray &bytes) const
    {
        const QString file = path(relative);
        QDir().mkpath(file.section(QLatin1Char('/'), 0, -2));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
    }
    QByteArray read(const QString &relative) const
    {
        QFile in(path(relative));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Everything outside the portable folder is as it was.
    bool outsideUntouched() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() ==
                   2 &&
               QDir(m_dir.path() + QStringLiteral("/outside"))
                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
                   QStringList{QStringLiteral("keep.json")} &&
               read(QStringLiteral("../outside/keep.json")) == "{\"userId\":\"u\"}";
    }

private:
    QTemporaryDir m_dir;
};

// A broken promise of the code under test: stop so libFuzzer (or the replay) reports the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);         \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

} // namespace fuzz
