/*
 * Checks the JSON text helpers and the atomic file writer, mostly by reading, writing and listing
 * files in a temporary project. Qt Test runs the private slots one after another; a slot whose
 * name ends in _data only fills a table, and the slot without that ending then runs once per row.
 * The reading tests turn a parse into one comparable string, with the word "error" standing for an
 * exception. The writing tests follow one pattern: put a known file in place, attempt a write,
 * then check both the content and what else lies in the folder. No slot depends on what another
 * left behind, since the ones that touch files make their own project.
 */
#include "core/common/atomic_file.h"
#include "core/common/json_util.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Data columns hold their values in a QVariant, so the enum has to be known to Qt's type system
// before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(FileAccess)

class TestJsonFiles : public QObject
{
    Q_OBJECT
private slots:
    void textForm_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << QByteArray("\"中文 x\"") << QStringLiteral("中文 x");
        // JSON null becomes empty text, not the word "null". QString compares null and empty
        // strings as equal, so this row accepts either.
        QTest::newRow("null") << QByteArray("null") << QString();
        QTest::newRow("integer") << QByteArray("2") << QStringLiteral("2");
        QTest::newRow("double") << QByteArray("2.5") << QStringLiteral("2.5");
        QTest::newRow("bool") << QByteArray("true") << QStringLiteral("true");
        // The blank after the comma is gone in the expected text: containers come back in compact
        // form, not as they were typed.
        QTest::newRow("array") << QByteArray("[1, \"a\"]") << QStringLiteral("[1,\"a\"]");
        QTest::newRow("object") << QByteArray("{\"a\": {}}") << QStringLiteral("{\"a\":{}}");
    }
    void textForm()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(json_util::textForm(json_util::parse(json)), expected);
    }

    void dumpKeepsOrderIndentsAndLeavesChineseUnescaped()
    {
        // "z" goes in before "a" on purpose: an object type that sorted its keys would print "a"
        // first and fail the comparison.
        Json value = Json::object();
        value["z"] = "砚溪";
        value["a"] = Json::array({1});
        // The expected bytes pin the file layout: two blanks per level, one array element per
        // line, Chinese as plain UTF-8 and a newline after the last brace.
        QCOMPARE(json_util::dumpFile(value),
                 QByteArray("{\n  \"z\": \"砚溪\",\n  \"a\": [\n    1\n  ]\n}\n"));
    }

    void readObjectFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("expected"); // compact JSON, or "error"
        QTest::newRow("missing") << QByteArray() << true << QStringLiteral("{}");
        QTest::newRow("empty") << QByteArray() << false << QStringLiteral("{}");
        QTest::newRow("white space") << QByteArray(" \n\t ") << false << QStringLiteral("{}");
        // A file of another shape would read as "nothing configured" and be replaced by the next save.
        QTest::newRow("array") << QByteArray("[1]") << false << QStringLiteral("error");
        QTest::newRow("string") << QByteArray("\"x\"") << false << QStringLiteral("error");
        QTest::newRow("null") << QByteArray("null") << false << QStringLiteral("error");
        // "b" stands before "a" here too, so reading has to keep the order of the file.
        QTest::newRow("object") << QByteArray("{\"b\":1,\"a\":2}") << false
                                << QStringLiteral("{\"b\":1,\"a\":2}");
        QTest::newRow("invalid json") << QByteArray("{\"a\": ") << false << QStringLiteral("error");
        QTest::newRow("comments") << QByteArray("{// x\n}") << false << QStringLiteral("error");
        // The byte 0xFF cannot occur in UTF-8. The backslash after \xff also ends the hex escape,
        // which would otherwise swallow any hex digit that followed.
        QTest::newRow("invalid utf-8") << QByteArray("{\"a\": \"\xff\"}") << false << QStringLiteral("error");
    }
    void readObjectFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, missing);
        QFETCH(QString, expected);
        TempProject project;
        // Leaving the file out is what separates "missing" from "empty", where a file of zero
        // bytes exists.
        if (!missing)
            project.write(QStringLiteral("f.json"), content);
        // Both ways out compare with the same column. If a row marked "error" parses after all,
        // its dump cannot equal the bare word error, and if a good row throws, "error" does not
        // equal its JSON.
        try {
            const Json value = json_util::readObjectFile(project.path(QStringLiteral("f.json")));
            QCOMPARE(QString::fromStdString(value.dump()), expected);
        } catch (const FormatError &e) {
            QCOMPARE(QStringLiteral("error"), expected);
            // The message names the file and never quotes what it holds.
            QVERIFY2(e.message().contains(QStringLiteral("f.json")), qPrintable(e.message()));
            // A double quote serves as the sign of quoted content: a message that repeated {"a":
            // from the "invalid json" row would contain one.
            QVERIFY2(!e.message().contains(QStringLiteral("\"")), qPrintable(e.message()));
        }
    }

    void wrongTypesRaiseTypeError()
    {
        // A number where text is wanted and the text "true" where a bool is wanted: neither may be
        // converted silently.
        const Json raw = json_util::parse(R"({"s": 5, "b": "true", "n": null})");
        QVERIFY_THROWS_EXCEPTION(TypeError, json_util::optString(raw, "s"));
        QVERIFY_THROWS_EXCEPTION(TypeError, json_util::optBool(raw, "b", false));
        // A null value counts as not set and gives the default, just as the absent key does on the
        // next line.
        QCOMPARE(json_util::optString(raw, "n", QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(json_util::optBool(raw, "missing", true), true);
    }

    void atomicWriteReplacesWholeAndLeavesNoTemporaryFiles()
    {
        TempProject project;
        const QString target = project.path(QStringLiteral("deep/er/file.json"));
        // The first text is 22 bytes and the second 7, so overwriting in place without truncating
        // would leave 15 old bytes behind and fail the read below.
        writeFileAtomically(target, "first version, longer\n");
        writeFileAtomically(target, "second\n", FileAccess::OwnerOnly);
        QCOMPARE(project.read(QStringLiteral("deep/er/file.json")), QByteArray("second\n"));
        QCOMPARE(QDir(project.path(QStringLiteral("deep/er"))).entryList(QDir::Files),
                 QStringList{"file.json"});
        // The file was first written with default access, so the narrower access has to take
        // effect on a replacement too, not just on a new file.
        QVERIFY(!openToOthers(target));
    }

    void atomicWriteOnAFullDiskFailsAndKeepsTheOriginal_data()
    {
        QTest::addColumn<FileAccess>("access");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("room");
        // A small file fits in a write buffer: only a checked flush sees the failure.
        QTest::newRow("small, buffered size") << FileAccess::OwnerOnly << 2000 << 100;
        // 262144 bytes against room for 4096, so the limit is hit while the data is still being
        // written.
        QTest::newRow("large") << FileAccess::Default << 256 * 1024 << 4096;
    }
    void atomicWriteOnAFullDiskFailsAndKeepsTheOriginal()
    {
        QFETCH(FileAccess, access);
        QFETCH(int, size);
        QFETCH(int, room);
        TempProject project;
        const QString target = project.path(QStringLiteral("config/model.json"));
        // Written before the limit exists, so this is the content that has to survive the failed
        // write.
        writeFileAtomically(target, "{\"original\": true}\n");
        // A file-size limit stands in for a full disk: writes past it fail with EFBIG instead of a signal.
        const QByteArray big(size, 'x');
        if (!FileSizeLimit::available)
            QSKIP("a full disk is stood in for by a file-size cap, which Windows does not have");
        {
            // The inner block destroys the limit object before the checks that follow.
            FileSizeLimit limit(room);
            QVERIFY_THROWS_EXCEPTION(FileSystemError, writeFileAtomically(target, big, access));
        }
        QCOMPARE(project.read(QStringLiteral("config/model.json")), QByteArray("{\"original\": true}\n"));
        QCOMPARE(QDir(project.path(QStringLiteral("config"))).entryList(QDir::Files),
                 QStringList{"model.json"});
    }

    void atomicWriteRefusesAFileChangedSinceItWasRead()
    {
        TempProject project;
        const QString target = project.path(QStringLiteral("a.json"));
        // The stamp describes content the caller believes is there, but no file exists, so the
        // write is refused rather than creating one.
        QVERIFY_THROWS_EXCEPTION(
            StaleFileError, writeFileAtomically(target, "x", FileAccess::Default, FileStamp::of("was here")));
        // With absent() the write goes through only because there is no file yet. The stamp it
        // returns matches the new file, so a caller can save again without reading first.
        const FileStamp first = writeFileAtomically(target, "one", FileAccess::Default, FileStamp::absent());
        QCOMPARE(first, FileStamp::current(target));
        project.write(QStringLiteral("a.json"), "changed elsewhere");
        // "first" still describes "one", while the file now holds "changed elsewhere".
        QVERIFY_THROWS_EXCEPTION(StaleFileError,
                                 writeFileAtomically(target, "two", FileAccess::Default, first));
        QCOMPARE(project.read(QStringLiteral("a.json")), QByteArray("changed elsewhere"));
        // A fresh stamp lets the same kind of write through: the refusal depends on the stamp
        // passed, not on the file's past.
        writeFileAtomically(target, "three", FileAccess::Default, FileStamp::current(target));
        QCOMPARE(project.read(QStringLiteral("a.json")), QByteArray("three"));
    }

    void atomicWriteOverAFolderFailsAndLeavesItAlone()
    {
        TempProject project;
        // Writing a file inside it makes "target" a folder, and one that is not empty.
        project.write(QStringLiteral("target/keep.txt"), "keep\n");
        QVERIFY_THROWS_EXCEPTION(FileSystemError,
                                 writeFileAtomically(project.path(QStringLiteral("target")), "new\n"));
        QCOMPARE(project.read(QStringLiteral("target/keep.txt")), QByteArray("keep\n"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestJsonFiles)
#include "test_json_files.moc"
