#include "store/stock_export.h"
#include "store/stock_store.h"
#include "store/store_choice.h"
#include "store/utf8_path.h"
#include "support/stock_fixture.h"

#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#ifdef QUILLMARCH_TEST_SERVER
#include "store/journal.h"
#include "store/team_store.h"
#include "support/postgres_server.h"
#endif
#ifdef _WIN32
#include <QProcess>

#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

std::vector<TableRow> listAll(Store &store)
{
    std::vector<TableRow> rows;
    store.listAll([&](const StockRecordView &r) {
        rows.push_back({r.id, std::string(r.location), std::string(r.stockCode), std::string(r.quantity)});
    });
    return rows;
}

// Runs an operation that must fail and returns its error.
template<typename Operation>
StoreError failureOf(Operation &&operation)
{
    try {
        operation();
    } catch (const StoreError &error) {
        return error;
    }
    qFatal("the operation did not fail");
}

// The operations after the start, by default on record 1 as shown; a change stores no stock code.
enum class Operation { Append, Load, Update, Delete };

RecordResult run(Store &store, Operation operation, const StockRecord &shown = {1, "A", "X", "1"},
                 std::string_view location = "B", std::string_view quantity = "2",
                 RecordKey::Place place = RecordKey::Place::Stored)
{
    const RecordKey key{place, shown.id};
    if (operation == Operation::Append)
        return countNow(store, "B", "Y", "2"), RecordResult{};
    return answerOf(store, [&](Store::Done done) {
        if (operation == Operation::Load)
            store.load(key, done);
        else if (operation == Operation::Update)
            store.update(key, shown, location, "", quantity, done);
        else
            store.remove(key, shown, done);
    });
}

constexpr Operation laterOperations[] = {Operation::Append, Operation::Load, Operation::Update, Operation::Delete};

// The files the process holds open; on Windows with its other handles.
std::ptrdiff_t openFileCount()
{
#ifdef _WIN32
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return handles;
#else
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
#endif
}

// What messages call a place: the file's path, or the database on the tests' server.
QString nameOf(const StockPlace &place)
{
#ifdef QUILLMARCH_TEST_SERVER
    if (place.kind == StoreKind::Server)
        return QStringLiteral("the stock database \"%1\" on 127.0.0.1, port %2")
            .arg(toQString(place.database), toQString(PostgresServer::shared().port()));
#endif
    return toQString(place.databasePath());
}

// An error's number, and its text: the phrase that tells it from the others, its %1
// the name given, its pieces between "…" in this order, a sentence where it starts with %1.
void checkError(const StoreError &error, int code, const QString &phrase, const QString &name)
{
    QCOMPARE(error.code(), code);
    QString expected = QString(phrase).replace("%1", name);
    expected[0] = expected[0].toUpper();
    qsizetype at = 0;
    for (const QString &piece : expected.split(u'…'))
        QVERIFY2((at = toQString(error.what()).indexOf(piece, at)) >= 0, error.what());
}

void addKinds()
{
    QTest::addColumn<StoreKind>("kind");
    QTest::newRow("file") << StoreKind::File;
#ifdef QUILLMARCH_TEST_SERVER
    QTest::newRow("server") << StoreKind::Server;
#endif
}

// How a test makes the stock.mdb that the store meets. Held (Windows only): another
// program holds it open, sharing it as the content says ("none" or "read"); the last
// two (Linux only) make none.
enum class Setup { Bytes, Folder, Locked, Held, ReadOnlyFolder, NoRoom };

// The bytes of a stock.mdb made by SQL.
QByteArray madeBy(const QString &sql)
{
    const StockPlace source;
    source.run(sql.toStdString());
    return source.fileBytes();
}

// What may have the name of a file that the program reads or writes, but a file.
enum class Shape { None, Folder, Pipe, LinkToDevice, LinkToNothing, LinkToFile };

// Each that is refused, and why, in the words that follow its name.
const std::pair<Shape, QString> notFiles[] = {
    {Shape::Folder, "is a folder, not a file"},
#ifndef _WIN32
    {Shape::Pipe, "is a named pipe, not a file"},
    {Shape::LinkToDevice, "is a device, not a file"},
    {Shape::LinkToNothing, "is a link to a file that does not exist"},
#endif
};

// Puts it at path; a link to a file leads to "linked" beside it.
void makeShape(Shape shape, const std::string &path)
{
    if (shape == Shape::Folder)
        std::filesystem::create_directory(pathFromUtf8(path));
#ifndef _WIN32
    else if (shape == Shape::Pipe)
        mkfifo(path.c_str(), 0600);
    else if (shape != Shape::None)
        std::filesystem::create_symlink(shape == Shape::LinkToDevice     ? "/dev/zero"
                                            : shape == Shape::LinkToFile ? "linked"
                                                                         : "nothing",
                                        path);
#endif
}

// How a test leaves the journal a station meets at its start.
enum class JournalSetup { Foreign, Garbage, ReadOnly, Held, OtherServer };

enum class Chosen { File, Server, Refused };

} // namespace

bool operator==(const RecordResult &a, const RecordResult &b)
{
    return a.outcome == b.outcome && a.record == b.record;
}

class TestStockStore : public QObject {
    Q_OBJECT

private slots:
    void listAll_createsTheTableWhereTheFileHoldsNothing_data();
    void listAll_createsTheTableWhereTheFileHoldsNothing();
    void listAll_readsAnotherToolsTableInIdOrderAndNullAsEmpty();
    void records_storedExactlyAndChangedByTheirIdOnly_data() { addKinds(); }
    void records_storedExactlyAndChangedByTheirIdOnly();
    void fileLockedAMomentThenRemoved_countsThenFailsWithoutCreatingAnything();
    void fileNotOurs_isRefusedAndLeftUnchanged_data();
    void fileNotOurs_isRefusedAndLeftUnchanged();
    void writeFailingAfterAGoodStart_isReportedAndUndone_data();
    void writeFailingAfterAGoodStart_isReportedAndUndone();
    void export_everyRecordAsCsvInIdOrder_data();
    void export_everyRecordAsCsvInIdOrder();
    void storeChoice_commandLineThenSettingThenFile_data();
    void storeChoice_commandLineThenSettingThenFile();
#ifdef QUILLMARCH_TEST_SERVER
    void serverTableNotOurs_isRefusedAndLeftUnchanged_data();
    void serverTableNotOurs_isRefusedAndLeftUnchanged();
    void serverAddress_refusedOrUnreachable_neverShowingThePassword_data();
    void serverAddress_refusedOrUnreachable_neverShowingThePassword();
    void server_earlierTableUpdatedByItsOwner_countingRoleCountsAndHearsTheOthers();
    void journal_notOursOrInUse_isRefusedAndLeftAsItWas_data();
    void journal_notOursOrInUse_isRefusedAndLeftAsItWas();
    void journal_countsWaitOnTheStationUntilTheServerHasThem();
#endif
};

void TestStockStore::listAll_createsTheTableWhereTheFileHoldsNothing_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("no file") << QString();
    // A start that ended between making the file and its table leaves zero bytes.
    QTest::newRow("zero bytes") << "";
    QTest::newRow("emptied database") << "CREATE TABLE Other (x); DROP TABLE Other";
}

void TestStockStore::listAll_createsTheTableWhereTheFileHoldsNothing()
{
    QFETCH(QString, sql);
    const StockPlace folder;
    if (!sql.isNull()) {
        folder.writeFile({});
        folder.run(sql.toStdString());
    }
    StockStore store(folder.path());
    QVERIFY(listAll(store).empty());
    QCOMPARE(folder.fileBytes().left(16), QByteArray("SQLite format 3\0", 16));
    QCOMPARE(folder.run("SELECT sql FROM sqlite_master WHERE name = 'Stock'"),
             std::string("CREATE TABLE Stock (id INTEGER PRIMARY KEY AUTOINCREMENT, Location TEXT NOT NULL DEFAULT '',"
                         " StockCode TEXT NOT NULL DEFAULT '', Quantity TEXT NOT NULL DEFAULT '')"));
    QCOMPARE(store.append("A", "B", "C").number, 1);
    QCOMPARE(folder.rows(), (std::vector<TableRow>{{1, "A", "B", "C"}}));
}

void TestStockStore::listAll_readsAnotherToolsTableInIdOrderAndNullAsEmpty()
{
    const StockPlace folder;
    // Without the NOT NULL constraints, with columns, an index and a trigger of its
    // own that also writes to a table of its own, names in another case, rows out of id order.
    folder.run("CREATE TABLE stock (id integer, location TEXT, StockCode TEXT, Quantity TEXT, Note TEXT,"
               " Counted TEXT NOT NULL DEFAULT 'yes',"
               " Code2 TEXT GENERATED ALWAYS AS (coalesce(StockCode, '') || '2') NOT NULL,"
               " PRIMARY KEY (id DESC) ON CONFLICT REPLACE);"
               "CREATE INDEX ByCode ON Stock (StockCode); CREATE TABLE Log (id);"
               "CREATE TRIGGER Noted AFTER INSERT ON Stock"
               " BEGIN UPDATE Stock SET Note = 'new' WHERE id = NEW.id; INSERT INTO Log VALUES (NEW.id); END;"
               "INSERT INTO Stock (id, Location, StockCode, Quantity)"
               " VALUES (9, 'R9', 'CODE-9', '90'), (1, NULL, NULL, NULL), (2, 'A', NULL, 7)");
    StockStore store(folder.path());
    QCOMPARE(listAll(store), (std::vector<TableRow>{{1, "", "", ""}, {2, "A", "", "7"}, {9, "R9", "CODE-9", "90"}}));
    QCOMPARE(store.append("B", "Y", "8").number, 10);
    QCOMPARE(folder.run("SELECT Note || Counted || Code2 || (SELECT max(id) FROM Log) FROM Stock WHERE id = 10"),
             std::string("newyesY210"));
    // A file that may not be written is refused at the start, not at the first count.
    markReadOnly(folder.databasePath(), true);
    const std::shared_ptr<void> writableAgain(nullptr, [&](void *) { markReadOnly(folder.databasePath(), false); });
    checkError(failureOf([&] { listAll(*folder.store()); }), SQLITE_READONLY,
               "%1 may not be written: it is read-only", nameOf(folder));
}

void TestStockStore::records_storedExactlyAndChangedByTheirIdOnly()
{
    QFETCH(StoreKind, kind);
    // Exactly one separator between the folder and the file; Windows takes a slash too.
    const std::string separator(1, std::filesystem::path::preferred_separator);
    QCOMPARE(databasePath("count"), "count" + separator + "stock.mdb");
    QCOMPARE(databasePath("count" + separator), "count" + separator + "stock.mdb");
    QCOMPARE(databasePath("count/"), std::string("count/stock.mdb"));
    const StockPlace place(kind);
    const std::unique_ptr<Store> store = place.store();
    listAll(*store);
    std::vector<TableRow> texts = {
        {1, "", "", ""},
        {2, "  A 1 ", " code\t", " 12 "},
        {3, "Größe", "数量", "🙂📦"},
        {4, "1'; DROP TABLE \"Stock\"; --", "%_*", "?1\\$1"},
        {5, std::string(100000, 'x'), std::string(70000, 'y'), std::string(5000, '7')},
    };
    for (const TableRow &row : texts)
        QCOMPARE(countNow(*store, row.location, row.stockCode, row.quantity), row.id);
    QCOMPARE(place.rows(), texts);
    QCOMPARE(listAll(*store), texts);

    using enum Operation;
    const StockRecord third{3, "Größe", "数量", "🙂📦"}, missing{17, "", "", ""};
    const RecordResult changed{RecordResult::Changed, {3, " b ", "", "12abc"}}, gone{RecordResult::Gone, {}};
    QCOMPARE(run(*store, Load, third), (RecordResult{RecordResult::Done, third}));
    QCOMPARE(run(*store, Load, missing), gone);
    // Saved or deleted only over the texts the editor showed; an empty text is stored as such, however made.
    QCOMPARE(run(*store, Update, third, " b ", "12abc"), RecordResult{});
    // Each text shown counts: one that differs alone is a change made meanwhile.
    for (const StockRecord &stale : {StockRecord{3, "x", "", "12abc"}, {3, " b ", "x", "12abc"}, {3, " b ", "", "x"}}) {
        QCOMPARE(run(*store, Update, stale, "C", "C"), changed);
        QCOMPARE(run(*store, Delete, stale), changed);
    }
    QCOMPARE(run(*store, Update, missing, "C", "C"), gone);
    QCOMPARE(run(*store, Delete, {2, "  A 1 ", " code\t", " 12 "}), RecordResult{});
    QCOMPARE(run(*store, Delete, missing), gone);
    texts[2] = {3, " b ", "", "12abc"};
    texts.erase(texts.begin() + 1);
    QCOMPARE(place.rows(), texts);
}

void TestStockStore::fileLockedAMomentThenRemoved_countsThenFailsWithoutCreatingAnything()
{
    const StockPlace folder;
    folder.createWith({{1, "A", "X", "1"}});
    StockStore store(folder.path());
    // Another program holds the file for a moment, as DB Browser writing its changes.
    std::promise<void> locked;
    std::thread other([&] {
        const std::shared_ptr<void> lock = folder.hold("BEGIN EXCLUSIVE");
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    locked.get_future().wait();
    QCOMPARE(store.append("B", "Y", "2").number, 2);
    other.join();
    QCOMPARE(folder.rows(), (std::vector<TableRow>{{1, "A", "X", "1"}, {2, "B", "Y", "2"}}));
    // stock.mdb removed while the program runs: no fresh, empty one takes its place.
    std::filesystem::remove(pathFromUtf8(folder.databasePath()));
    for (Operation operation : laterOperations)
        checkError(failureOf([&] { run(store, operation); }), SQLITE_CANTOPEN, "%1 is missing or may not be opened",
                   nameOf(folder));
    QVERIFY(!std::filesystem::exists(pathFromUtf8(folder.databasePath())));
}

void TestStockStore::fileNotOurs_isRefusedAndLeftUnchanged_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("content"); // the file's bytes
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // What the operations after a good start meet when such a file has taken stock.mdb's place.
    QTest::addColumn<int>("laterCode");
    QTest::addColumn<QString>("laterMessage");
    const auto add = [](const char *name, Setup setup, const QByteArray &content, int code, const QString &message,
                        int laterCode = 0, const QString &laterMessage = {}) {
        QTest::newRow(name) << setup << content << code << message << (laterCode ? laterCode : code)
                            << (laterCode ? laterMessage : message);
    };

    const QByteArray noDatabase(4096, 'x');
    add("not a database", Setup::Bytes, noDatabase, SQLITE_NOTADB, "%1 is not a Quillmarch stock database (file is");
    for (const char *engine : {"Jet", "ACE"})
        add(qPrintable(QString("Access, ") + engine), Setup::Bytes,
            QByteArray("\x00\x01\x00\x00Standard ", 13) + engine + " DB" + noDatabase, SQLITE_NOTADB,
            "%1 is a Microsoft Access database.");
    // A stock.mdb cut short, as by a copy that did not finish.
    add("cut in the header", Setup::Bytes, madeBy("CREATE TABLE Stock (id INTEGER PRIMARY KEY)").left(50),
        SQLITE_CORRUPT, "%1 is damaged");
    add("folder", Setup::Folder, {}, SQLITE_CANTOPEN, "%1 is a folder");
    add("locked", Setup::Locked, {}, SQLITE_BUSY, "%1 is in use by another program (database is locked)");
#ifdef _WIN32
    add("held without sharing", Setup::Held, "none", SQLITE_BUSY, "%1 is in use by another program (the file is held");
    add("held for reading", Setup::Held, "read", SQLITE_BUSY, "%1 is in use by another program (the file is held");
#else
    // Windows has no file-size limit, and a folder's read-only attribute does not keep it from writing there.
    const QString missing = "%1 is missing or may not be opened";
    add("none yet, folder read-only", Setup::ReadOnlyFolder, {}, SQLITE_READONLY, "%1 cannot be made", SQLITE_CANTOPEN,
        missing);
    add("none yet, no room for it", Setup::NoRoom, {}, SQLITE_IOERR, "%1 could not be read or written", SQLITE_CANTOPEN,
        missing);
#endif
    add("another program's database", Setup::Bytes, madeBy("CREATE TABLE Other (x); INSERT INTO Other VALUES (42)"),
        SQLITE_NOTADB, "%1 is not a Quillmarch stock database (an SQLite database without the table Stock)",
        SQLITE_ERROR, "%1 is no longer a Quillmarch stock database: another program's database");

    // Tables Stock of another shape, refused at the start and by every operation after
    // a start that found the table as it should be.
    const QString numbers = "has an id column that does not number the records";
    const std::pair<QString, QString> shapes[] = {
        // As sqlite3's .import --csv makes it from the exported counts.
        {"id TEXT, Location TEXT, StockCode TEXT, Quantity TEXT", numbers},
        {"id INTEGER PRIMARY KEY DESC, Location, StockCode, Quantity", numbers},
        {"id INTEGER PRIMARY KEY, Location, StockCode, Quantity) WITHOUT ROWID --", numbers},
        {"id INTEGER, Location, StockCode, Quantity, PRIMARY KEY (id, Location)", numbers},
        {"Location, StockCode, Quantity", "has no column id"},
        {"id INTEGER PRIMARY KEY, Location, StockCode", "has no column Quantity"},
        {"id INTEGER PRIMARY KEY, Location, StockCode, Quantity, Counter TEXT NOT NULL", "has a column Counter that"},
        {"id INTEGER PRIMARY KEY, \"ON CONFLICT REPLACE\", Location, StockCode UNIQUE /* x */ ON CONFLICT REPLACE,"
         " Quantity",
         "has a UNIQUE constraint ON CONFLICT REPLACE"},
    };
    for (const auto &[shape, problem] : shapes)
        add(qPrintable(shape), Setup::Bytes, madeBy("CREATE TABLE Stock (" + shape + ")"), SQLITE_NOTADB,
            "%1 is not a Quillmarch stock database: its table Stock " + problem, SQLITE_NOTADB,
            "%1 is no longer a Quillmarch stock database: its table Stock now " + problem);
}

void TestStockStore::fileNotOurs_isRefusedAndLeftUnchanged()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, laterCode);
    QFETCH(QString, laterMessage);
    const std::ptrdiff_t openFiles = openFileCount();
    const StockPlace folder;
    const std::filesystem::path file = pathFromUtf8(folder.databasePath());
    if (setup == Setup::Bytes)
        folder.writeFile(content);
    else if (setup == Setup::Folder)
        std::filesystem::create_directory(file);
    else if (setup == Setup::Locked || setup == Setup::Held)
        folder.createWith({{1, "A", "X", "1"}});
    markReadOnly(setup == Setup::ReadOnlyFolder ? folder.path() : std::string(), true);
    const std::shared_ptr<void> writableAgain(nullptr, [&](void *) { markReadOnly(folder.path(), false); });
    const bool existed = std::filesystem::exists(file);
    // Read before the file is held: a file held without sharing cannot be read.
    const QByteArray before = folder.fileBytes();
    std::shared_ptr<void> lock = setup == Setup::Locked ? folder.hold("BEGIN EXCLUSIVE") : nullptr;
#ifdef _WIN32
    QProcess held;
    if (setup == Setup::Held) {
        held.start(QCoreApplication::applicationDirPath() + "/hold_file.exe",
                   {toQString(folder.databasePath()), QString::fromLatin1(content)});
        QVERIFY(held.waitForReadyRead(30000));
    }
#else
    // As under ulimit -f 0, where the program ignores SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit room{setup == Setup::NoRoom ? 0 : RLIM_INFINITY, RLIM_INFINITY},
        unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &room);
    const std::shared_ptr<void> roomAgain(nullptr, [&](void *) { setrlimit(RLIMIT_FSIZE, &unlimited); });
#endif
    StockStore store(folder.path(), Access::Count, 50);

    checkError(failureOf([&] { listAll(store); }), code, message, nameOf(folder));
    for (Operation operation : laterOperations)
        checkError(failureOf([&] { run(store, operation); }), laterCode, laterMessage, nameOf(folder));
    lock.reset();
#ifdef _WIN32
    held.closeWriteChannel();
    held.waitForFinished();
#endif
    QCOMPARE(openFileCount(), openFiles);
    QCOMPARE(folder.fileBytes(), before);
    QCOMPARE(std::filesystem::exists(file), existed);
    if (setup == Setup::Folder)
        QVERIFY(std::filesystem::is_empty(file));
    QVERIFY(!std::filesystem::exists(pathFromUtf8(folder.databasePath() + "-journal")));
}

void TestStockStore::writeFailingAfterAGoodStart_isReportedAndUndone_data()
{
    QTest::addColumn<StoreKind>("kind");
    QTest::addColumn<QString>("sql");   // run on another program's connection, kept open
    QTest::addColumn<bool>("readOnly"); // the file made read-only after the start
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const auto add = [](const char *name, StoreKind kind, const QString &sql, Operation operation, int code,
                        const QString &message, bool readOnly = false) {
        QTest::newRow(name) << kind << sql << readOnly << operation << code << message;
    };
    constexpr Operation append = Operation::Append, update = Operation::Update, remove = Operation::Delete;

    // A trigger of the user's with which the file does not keep the write as given.
    const auto notKept = [&](const char *name, const char *when, const char *body, Operation operation,
                             const QString &what, const QString &how = "swallowed or dropped it") {
        add(name, StoreKind::File, QStringLiteral("CREATE TRIGGER T %1 ON Stock BEGIN %2; END").arg(when, body),
            operation, SQLITE_CONSTRAINT,
            "%1 did not keep the " + what + " as given: something in the file (a trigger) " + how + ". The " + what
                + " was not stored.");
    };
    notKept("insert swallowed", "BEFORE INSERT", "SELECT RAISE(IGNORE)", append, "count");
    notKept("new row dropped", "AFTER INSERT", "DELETE FROM Stock WHERE id = NEW.id", append, "count");
    notKept("update swallowed", "BEFORE UPDATE", "SELECT RAISE(IGNORE)", update, "change");
    notKept("earlier count removed", "AFTER INSERT", "DELETE FROM Stock WHERE id < NEW.id", append, "count",
            "also removed the record with id 1");
    notKept("count rewritten", "AFTER INSERT", "UPDATE Stock SET Quantity = '0' WHERE id = NEW.id", append, "count",
            "changed its Quantity as it was stored");
    notKept("other record changed by an edit", "AFTER UPDATE", "INSERT INTO Stock VALUES (5, 'L', 'C', '1')", update,
            "change", "also added the record with id 5");
    notKept("delete swallowed", "BEFORE DELETE", "SELECT RAISE(IGNORE)", remove, "deletion", "kept the record");
    notKept("other record added by a delete", "AFTER DELETE", "INSERT INTO Stock VALUES (5, 'L', 'C', '1')", remove,
            "deletion", "also added the record with id 5");
    const QString highest = "INSERT INTO Stock VALUES (9223372036854775807, 'H', 'I', '9');";
    add("record numbers used up", StoreKind::File, highest, append, SQLITE_FULL, "%1 has no more record numbers");
    add("highest record number deleted", StoreKind::File, highest + "DELETE FROM Stock WHERE id > 1", append,
        SQLITE_FULL, "%1 has no more record numbers");
    // Another program in the middle of its own changes, as DB Browser with changes not yet written.
    add("held for writing", StoreKind::File, "BEGIN IMMEDIATE", remove, SQLITE_BUSY,
        "%1 is in use by another program (database is locked)");
    add("made read-only", StoreKind::File, "", append, SQLITE_READONLY, "%1 may not be written (attempt to write",
        true);

#ifdef QUILLMARCH_TEST_SERVER
    // Triggers, rules and checks added while the stations count, which the start would have refused.
    const QString notKeptThere = "%1 did not keep the change as given: something in the database";
    const QString stays = "… The counts stay in this station's journal";
    const auto trigger = [](const char *body, const char *event) {
        return QStringLiteral("CREATE FUNCTION F() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN %1 END$$;"
                              " CREATE TRIGGER F BEFORE %2 ON \"Stock\" FOR EACH ROW EXECUTE FUNCTION F()")
            .arg(body, event);
    };
    add("server: insert swallowed", StoreKind::Server, trigger("RETURN NULL;", "INSERT"), append, 19,
        notKeptThere + stays);
    add("server: update swallowed", StoreKind::Server, trigger("RETURN NULL;", "UPDATE"), update, 19, notKeptThere);
    add("server: delete swallowed", StoreKind::Server, trigger("RETURN NULL;", "DELETE"), remove, 19,
        "%1 did not keep the deletion as given");
    add("server: count rewritten", StoreKind::Server, trigger("NEW.\"Quantity\" := '0'; RETURN NEW;", "INSERT"), append,
        19, notKeptThere + stays);
    add("server: edit rewritten", StoreKind::Server, trigger("NEW.\"Quantity\" := '0'; RETURN NEW;", "UPDATE"), update,
        19, notKeptThere);
    add("server: delete diverted", StoreKind::Server,
        "CREATE RULE Diverted AS ON DELETE TO \"Stock\" DO INSTEAD NOTHING", remove, 19,
        "%1 refused the change (cannot perform DELETE RETURNING");
    add("server: count refused", StoreKind::Server,
        "ALTER TABLE \"Stock\" ADD CONSTRAINT Counted CHECK (\"Quantity\" <> '2')", append, 19,
        "%1 refused the change (new row for relation \"Stock\" violates check constraint" + stays);
    // Another station's session in the middle of a change to the same record.
    add("server: record held", StoreKind::Server, "BEGIN; SELECT FROM \"Stock\" WHERE id = 1 FOR UPDATE", update, 5,
        "%1 is busy: another session holds the record");
#endif
}

void TestStockStore::writeFailingAfterAGoodStart_isReportedAndUndone()
{
    QFETCH(StoreKind, kind);
    QFETCH(QString, sql);
    QFETCH(bool, readOnly);
    QFETCH(Operation, operation);
    QFETCH(int, code);
    QFETCH(QString, message);
    const StockPlace place(kind);
    place.createWith({{1, "A", "X", "1"}});
    const std::unique_ptr<Store> store = place.store();
    listAll(*store);
    const std::shared_ptr<void> other = place.hold(sql.toStdString());
    markReadOnly(readOnly ? place.databasePath() : std::string(), true);
    const std::shared_ptr<void> writableAgain(nullptr, [&](void *) { markReadOnly(place.databasePath(), false); });
    const QByteArray before = place.fileBytes();
    const std::vector<TableRow> rows = place.rows();

    checkError(failureOf([&] { run(*store, operation); }), code, message, nameOf(place));
    // Nothing of the write is kept, not even what a trigger did along with it.
    QCOMPARE(place.fileBytes(), before);
    QCOMPARE(place.rows(), rows);
}

#ifdef QUILLMARCH_TEST_SERVER
void TestStockStore::serverTableNotOurs_isRefusedAndLeftUnchanged_data()
{
    QTest::addColumn<bool>("fromOurs"); // the SQL changes the table as the program makes it
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("problem"); // what the message says after "its table Stock"
    const auto add = [](const char *name, bool fromOurs, const QString &sql, const QString &problem) {
        QTest::newRow(name) << fromOurs << sql << problem;
    };
    add("numbered by hand", false,
        "CREATE TABLE \"Stock\" (id bigint PRIMARY KEY, \"Location\" text, \"StockCode\" text, \"Quantity\" text)",
        "has an id column that the server does not number");
    add("a view", false, "CREATE VIEW \"Stock\" AS SELECT 1 AS id", "is no plain table");
    add("no quantity", true, "ALTER TABLE \"Stock\" DROP COLUMN \"Quantity\"", "has no column Quantity");
    add("texts cut short", true, "ALTER TABLE \"Stock\" ALTER COLUMN \"StockCode\" TYPE varchar(20)",
        "keeps StockCode as character varying(20), not as text");
    add("a column to fill", true, "ALTER TABLE \"Stock\" ADD COLUMN Counter text NOT NULL",
        "has a column counter that must be given a value");
    add("a trigger of its own", true,
        "CREATE FUNCTION Noted() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NULL; END$$;"
        " CREATE TRIGGER Noted AFTER INSERT ON \"Stock\" FOR EACH ROW EXECUTE FUNCTION Noted()",
        "has triggers of its own (noted)");
    add("stations not told", true, "DROP TRIGGER \"Stock_changed\" ON \"Stock\"", "lacks the trigger Stock_changed");
    add("a rule", true, "CREATE RULE Told AS ON INSERT TO \"Stock\" DO ALSO NOTIFY Told", "has rules or row security");
    add("deletes cascading", true,
        "ALTER TABLE \"Stock\" ADD COLUMN Parent bigint REFERENCES \"Stock\" ON DELETE CASCADE",
        "has a foreign key onto itself");
    // A child's record sharing an id would be deleted along with the parent's.
    add("inherited from", true, "CREATE TABLE Child () INHERITS (\"Stock\")", "has tables that inherit from it");
    // Any bytes at all could then be stored, which no station could read.
    add("not UTF-8", true,
        "UPDATE pg_database SET encoding = pg_char_to_encoding('SQL_ASCII') WHERE datname = current_database()", "");
}

void TestStockStore::serverTableNotOurs_isRefusedAndLeftUnchanged()
{
    QFETCH(bool, fromOurs);
    QFETCH(QString, sql);
    QFETCH(QString, problem);
    const StockPlace place(StoreKind::Server);
    if (fromOurs)
        place.createWith({});
    place.run(sql.toStdString());
    // The server's catalogue of the public schema in brief: its tables, functions and triggers.
    const std::string catalogue = "SELECT (SELECT string_agg(relname::text || relkind::text, ',' ORDER BY relname)"
                                  " FROM pg_class WHERE relnamespace = 'public'::regnamespace) || (SELECT count(*)"
                                  " FROM pg_proc WHERE pronamespace = 'public'::regnamespace) || (SELECT count(*)"
                                  " FROM pg_trigger)";
    const std::string before = place.run(catalogue);
    checkError(failureOf([&] { listAll(*place.store()); }), 26,
               problem.isEmpty() ? "%1 keeps its texts in the encoding SQL_ASCII, not UTF-8"
                                 : "%1 is not a Quillmarch stock database: its table Stock " + problem,
               nameOf(place));
    QCOMPARE(place.run(catalogue), before);
}

void TestStockStore::serverAddress_refusedOrUnreachable_neverShowingThePassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // %1 the tests' server's port
    const auto add = [](const char *name, const QString &url, int code, const QString &message) {
        QTest::newRow(name) << url << code << message;
    };
    const QString held = "The stock database's address holds a password";
    add("password as the user's", "postgresql://counter:s3cret@127.0.0.1/stock", 23, held);
    add("password as a parameter", "postgresql:///stock?host=127.0.0.1&password=s3cret", 23, held);
    add("key's password as a parameter", "postgresql:///stock?host=127.0.0.1&sslpassword=s3cret", 23, held);
    add("no URL", "host=127.0.0.1 password=s3cret", 23, "The stock database's address is not a PostgreSQL URL");
    add("no server there", "postgresql://127.0.0.1:1/stock", 14,
        "Quillmarch cannot reach the stock database \"stock\" on 127.0.0.1, port 1 (…Connection refused");
    // The password file holds a wrong password for this database.
    add("wrong password", toQString(PostgresServer::shared().url("mistyped", "counter")), 23,
        "Quillmarch could not log in to the stock database \"mistyped\" on 127.0.0.1, port %1 (…password"
        " authentication failed");
    // Over TLS, the server's certificate is checked against the name it is reached by.
    add("certificate for another host",
        toQString(PostgresServer::shared().url("postgres")).replace("@127.0.0.1:", "@wronghost:")
            + "&hostaddr=127.0.0.1",
        23, "Quillmarch could not log in to the stock database \"postgres\" on wronghost, port %1 (…does not match");
}

void TestStockStore::serverAddress_refusedOrUnreachable_neverShowingThePassword()
{
    QFETCH(QString, url);
    QFETCH(int, code);
    QFETCH(QString, message);
    const StockPlace folder;
    const StoreError error = failureOf([&] {
        TeamStore store(url.toStdString(), folder.path());
        listAll(store);
    });
    checkError(error, code, message, toQString(PostgresServer::shared().port()));
    QVERIFY(!toQString(error.what()).contains("s3cret"));
    // Nothing is kept for a server the station never counted into.
    QVERIFY(!Journal::existsIn(folder.path()));
}

void TestStockStore::server_earlierTableUpdatedByItsOwner_countingRoleCountsAndHearsTheOthers()
{
    const StockPlace place(StoreKind::Server);
    const std::vector<TableRow> kept = {{1, "A", "X", "1"}, {2, "B", "Y", "2"}};
    place.createWith(kept);
    // The table and trigger as the version before made them (without the counts' identifiers), and a role
    // that may not delete, turned away at the start before it could count.
    place.run("ALTER TABLE \"Stock\" DROP COLUMN \"CountId\"; COMMENT ON FUNCTION \"Stock_changed\"() IS NULL;"
              " GRANT USAGE ON SCHEMA public TO counter; GRANT SELECT, INSERT, UPDATE ON \"Stock\" TO counter");
    const std::string url = PostgresServer::shared().url(place.database, "counter");
    const StockPlace hereFolder, thereFolder;
    TeamStore here(url, hereFolder.path()), there(url, thereFolder.path());
    checkError(failureOf([&] { listAll(here); }), 23, "%1 does not let the role counter count", nameOf(place));
    // The rights the README gives a counting role; its password comes from the tests' password file. Only
    // the owner's start brings the table up to date, the records kept.
    place.run("GRANT DELETE ON \"Stock\" TO counter");
    checkError(failureOf([&] { listAll(here); }), 26, "%1 holds a table Stock made by an earlier version",
               nameOf(place));
    QCOMPARE(place.run("SELECT count(*) FROM pg_attribute WHERE attrelid = '\"Stock\"'::regclass AND attname ="
                       " 'CountId'"),
             "0");
    QCOMPARE(listAll(*place.store()), kept);
    QCOMPARE(listAll(here), kept);
    listAll(there);
    // What each station is told of the other's changes.
    struct Told : QuietObserver {
        std::vector<std::int64_t> ids;
        void recordsChanged(const std::vector<StockChange> &changes) override
        {
            for (const StockChange &change : changes)
                ids.push_back(change.id);
        }
    } toldHere, toldThere;
    here.follow(&toldHere);
    there.follow(&toldThere);
    // Stations counting at the same moments each keep every count, and one that counts on
    // all the while still hears of the other's.
    for (int count = 0; count < 50; ++count)
        there.append("T", "Z", "1");
    std::size_t counted = 0;
    QVERIFY(driveUntil(here, [&] {
        there.advance();
        if (toldHere.ids.size() < 50)
            here.append("H", "Z", "1"), ++counted;
        return place.rows().size() == 52 + counted && toldHere.ids.size() == 50 && toldThere.ids.size() == counted;
    }));
    // Each is told of the other's records only, once.
    QCOMPARE(std::set<std::int64_t>(toldHere.ids.begin(), toldHere.ids.end()).size(), std::size_t(50));
    for (std::int64_t id : toldHere.ids)
        QCOMPARE(place.run("SELECT \"Location\" FROM \"Stock\" WHERE id = " + std::to_string(id)), "T");
    // The role may not make the table.
    const StockPlace elsewhere;
    TeamStore empty(PostgresServer::shared().url(PostgresServer::shared().createDatabase(), "counter"),
                    elsewhere.path());
    QCOMPARE(failureOf([&] { listAll(empty); }).code(), 23);
}

void TestStockStore::journal_notOursOrInUse_isRefusedAndLeftAsItWas_data()
{
    QTest::addColumn<JournalSetup>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // %1 the journal's path, %2 the station's server
    QTest::newRow("another program's database")
        << JournalSetup::Foreign << SQLITE_NOTADB << "%1 is not a Quillmarch journal: it holds another program's data";
    QTest::newRow("no database") << JournalSetup::Garbage << SQLITE_NOTADB
                                 << "%1 is not a Quillmarch stock database (file is not a database)";
    QTest::newRow("read-only") << JournalSetup::ReadOnly << SQLITE_READONLY << "%1 may not be written, or its folder";
    QTest::newRow("another station's") << JournalSetup::Held << SQLITE_BUSY
                                       << "%1 is in use by another program (database is locked)";
    QTest::newRow("counts for another server")
        << JournalSetup::OtherServer << 1
        << "%1 holds 1 count for the server at postgresql:///elsewhere that have not reached it, and Quillmarch counts"
           " into %2 now.";
}

void TestStockStore::journal_notOursOrInUse_isRefusedAndLeftAsItWas()
{
    QFETCH(JournalSetup, setup);
    QFETCH(int, code);
    QFETCH(QString, message);
    const StockPlace place(StoreKind::Server);
    const std::string url = PostgresServer::shared().url(place.database);
    const std::string journal = pathInFolder(place.path(), Journal::fileName);
    std::optional<Journal> held;
    if (setup == JournalSetup::Foreign)
        place.writeFile(madeBy("CREATE TABLE Journal (x)"), Journal::fileName);
    else if (setup == JournalSetup::Garbage)
        place.writeFile(QByteArray(4096, 'x'), Journal::fileName);
    else if (setup == JournalSetup::OtherServer)
        Journal(place.path(), "postgresql:///elsewhere").add("A", "X", "1");
    else
        held.emplace(place.path(), url);
    if (setup == JournalSetup::ReadOnly) {
        held.reset();
        markReadOnly(journal, true);
    }
    const std::shared_ptr<void> writableAgain(nullptr, [&](void *) { markReadOnly(journal, false); });
    const QByteArray bytes = place.fileBytes(Journal::fileName);
    checkError(failureOf([&] { listAll(*place.store()); }), code, message.replace("%2", toQString(url)),
               toQString(journal));
    QCOMPARE(place.fileBytes(Journal::fileName), bytes);
}

void TestStockStore::journal_countsWaitOnTheStationUntilTheServerHasThem()
{
    const StockPlace place(StoreKind::Server);
    place.createWith({{1, "A", "X", "1"}});
    // A station that has counted into a server now out of reach starts with its waiting counts.
    const std::string gone = "postgresql:///stock?host=/nonexistent";
    {
        Journal journal(place.path(), gone);
        journal.add("B", "Y", "2");
        journal.add("C", "Z", "3");
    }
    TeamStore offline(gone, place.path());
    std::vector<std::pair<std::int64_t, bool>> listed;
    offline.listAll([&](const StockRecordView &record) { listed.emplace_back(record.id, record.waiting); });
    QCOMPARE(listed, (std::vector<std::pair<std::int64_t, bool>>{{1, true}, {2, true}}));
    QCOMPARE(offline.link()->reachable, false);
    QCOMPARE(offline.link()->waiting, 2);
    // A waiting count is the station's own, changed or deleted in its journal; records on the server wait for it.
    using enum Operation;
    constexpr RecordKey::Place waiting = RecordKey::Place::Waiting;
    QCOMPARE(run(offline, Update, {1, "B", "Y", "2"}, "B", "20", waiting), RecordResult{});
    QCOMPARE(run(offline, Delete, {2, "C", "Z", "3"}, "", "", waiting), RecordResult{});
    QCOMPARE(run(offline, Load, {1, "", "", ""}, "", "", waiting),
             (RecordResult{RecordResult::Done, {1, "B", "", "20"}}));
    for (Operation operation : {Load, Delete})
        QCOMPARE(run(offline, operation), (RecordResult{RecordResult::Unreachable, {}}));
#ifndef _WIN32
    // A count with no room on the station's disk is not kept, and no tone says it was.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit noRoom{0, RLIM_INFINITY}, unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &noRoom);
    const StoreError full = failureOf([&] { offline.append("D", "W", "4"); });
    setrlimit(RLIMIT_FSIZE, &unlimited);
    QVERIFY2(full.code() == SQLITE_FULL || full.code() == SQLITE_IOERR, full.what());
    QCOMPARE(offline.link()->waiting, 1);
#endif

    // A count sent but not confirmed may be on the server: it is changed there, once the server has it.
    const StockPlace station(StoreKind::Server);
    station.createWith({});
    const std::string url = PostgresServer::shared().url(station.database);
    {
        Journal journal(station.path(), url);
        journal.add("E", "V", "5");
        journal.markSent({1});
    }
    // An export, meanwhile, does not pass the server's records off as all the counts.
    const std::string file = station.path() + "/counts.csv";
    checkError(failureOf([&] { exportCsv(*station.store(Access::Read), file); }), 1,
               "1 count of this station's journal (%1) has not reached the server yet",
               toQString(pathInFolder(station.path(), Journal::fileName)));
    QVERIFY(!QFile::exists(toQString(file)));
    std::unique_ptr<Store> store = station.store();
    listAll(*store);
    QCOMPARE(run(*store, Update, {1, "E", "V", "5"}, "E", "6", waiting).outcome, RecordResult::InTransit);
    QVERIFY(driveUntil(*store, [&] { return store->link()->waiting == 0; }));
    QCOMPARE(station.rows(), (std::vector<TableRow>{{1, "E", "V", "5"}}));
    // The station counting here holds its journal; once it is closed, the export is of every count.
    QCOMPARE(failureOf([&] { exportCsv(*station.store(Access::Read), file); }).code(), SQLITE_BUSY);
    store.reset();
    exportCsv(*station.store(Access::Read), file);
    QVERIFY(QFile::exists(toQString(file)));
#ifndef _WIN32
    // A server that leaves the operator's request unanswered is given up on in time.
    store = station.store();
    listAll(*store);
    const int backend = std::stoi(station.run("SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND"
                                              " application_name = 'Quillmarch' ORDER BY backend_start DESC LIMIT 1"));
    kill(backend, SIGSTOP);
    QCOMPARE(run(*store, Operation::Load), (RecordResult{RecordResult::Unreachable, {}}));
    kill(backend, SIGCONT);
#endif
}

#endif

void TestStockStore::export_everyRecordAsCsvInIdOrder_data()
{
    QTest::addColumn<StoreKind>("kind");
    QTest::addColumn<QString>("name");    // in the place's folder; "-" for standard output
    QTest::addColumn<Shape>("shape");     // what has that name already
    QTest::addColumn<QString>("refusal"); // %1 the name; none when the export is written
    QTest::newRow("file") << StoreKind::File << "counts.csv" << Shape::None << QString();
#ifdef QUILLMARCH_TEST_SERVER
    QTest::newRow("server") << StoreKind::Server << "counts.csv" << Shape::None << QString();
#endif
    QTest::newRow("standard output") << StoreKind::File << "-" << Shape::None << QString();
#ifndef _WIN32
    // Into the file the link leads to; a temporary name that another program holds is made afresh.
    QTest::newRow("link to a file") << StoreKind::File << "counts.csv" << Shape::LinkToFile << QString();
#endif
    QTest::newRow("missing folder") << StoreKind::File << "missing/counts.csv" << Shape::None
                                    << "The export to %1 failed (No such file or directory)";
    for (const auto &[shape, why] : notFiles)
        QTest::newRow(qPrintable(why)) << StoreKind::File << "counts.csv" << shape
                                       << "The export to %1 was refused: it " + why;
}

void TestStockStore::export_everyRecordAsCsvInIdOrder()
{
    QFETCH(StoreKind, kind);
    QFETCH(QString, name);
    QFETCH(Shape, shape);
    QFETCH(QString, refusal);
    const StockPlace place(kind);
    // A text that a spreadsheet would take for a formula is written as it is.
    place.createWith({{10, "Größe", "", "=1+1"}, {2, "A,1", "say \"hi\"", "3\r\n4"}});
    const std::string path = place.path() + '/' + name.toStdString();
    makeShape(shape, path);
    if (shape == Shape::LinkToFile) {
        place.writeFile("an earlier export", "linked");
        makeShape(Shape::LinkToNothing, place.path() + "/linked.part");
    }
    const auto shapeNow = [&] { return std::filesystem::symlink_status(pathFromUtf8(path)).type(); };
    const std::filesystem::file_type before = shapeNow();
    if (!refusal.isNull()) {
        checkError(failureOf([&] { exportCsv(*place.store(Access::Read), path); }), 10, refusal, toQString(path));
        QCOMPARE(shapeNow(), before);
        QVERIFY(!std::filesystem::exists(pathFromUtf8(path + ".part")));
        return;
    }
    QFile csv(toQString(place.path()) + (shape == Shape::LinkToFile ? "/linked" : "/counts.csv"));
    if (name == "-") {
        std::FILE *output = std::tmpfile();
        exportCsv(*place.store(Access::Read), output);
        std::rewind(output);
        QVERIFY(csv.open(output, QIODevice::ReadOnly, QFile::AutoCloseHandle));
    } else {
        exportCsv(*place.store(Access::Read), path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // A link stays one, and no file is made where the temporary name led.
        QCOMPARE(shapeNow(), shape == Shape::None ? std::filesystem::file_type::regular : before);
        QVERIFY(!std::filesystem::exists(pathFromUtf8(place.path() + "/nothing")));
    }
    QCOMPARE(QString::fromUtf8(csv.readAll()),
             "id,Location,StockCode,Quantity\r\n2,\"A,1\",\"say \"\"hi\"\"\",\"3\r\n4\"\r\n10,Größe,,=1+1\r\n");
}

void TestStockStore::storeChoice_commandLineThenSettingThenFile_data()
{
    QTest::addColumn<QByteArray>("setting"); // quillmarch.conf, none when null
    QTest::addColumn<Shape>("shape");        // what has its name instead
    QTest::addColumn<QString>("url");        // from the command line, none when null
    QTest::addColumn<Chosen>("chosen");
    QTest::addColumn<QString>("refusal"); // %1 the setting's path
    const auto add = [](const char *name, const QByteArray &setting, const QString &url, Chosen chosen,
                        const QString &refusal = {}, Shape shape = Shape::None) {
        QTest::newRow(name) << setting << shape << url << chosen << refusal;
    };
    add("neither", {}, {}, Chosen::File);
    add("setting", "# the team's\n\n  store = postgresql:///count \r\n", {}, Chosen::Server);
    add("command line, not read further", "stor=postgresql:///count", "postgresql:///count", Chosen::Server);
    add("unknown line", "\nstor=postgresql://count:s3cret@host/count", {}, Chosen::Refused,
        "%1 holds a line Quillmarch does not know (line 2)");
    add("named twice", "store=postgresql:///a\nstore=postgresql:///b", {}, Chosen::Refused,
        "%1 names the store twice (line 2)");
    add("no address", "store=", {}, Chosen::Refused, "%1 names no store after store= (line 1)");
    add("byte-order mark", "\xEF\xBB\xBFstore=postgresql:///count\r\n", {}, Chosen::Server);
    add("larger than 64 kB", QByteArray(64 * 1024 + 1, '#'), {}, Chosen::Refused, "%1 is larger than 64 kB");
    // Never passed over for stock.mdb, waited on or read for ever.
    for (const auto &[shape, why] : notFiles)
        add(qPrintable(why), {}, {}, Chosen::Refused, "%1 " + why, shape);
}

void TestStockStore::storeChoice_commandLineThenSettingThenFile()
{
    QFETCH(QByteArray, setting);
    QFETCH(Shape, shape);
    QFETCH(QString, url);
    QFETCH(Chosen, chosen);
    QFETCH(QString, refusal);
    const StockPlace folder;
    QString conf = toQString(pathInFolder(folder.path(), "quillmarch.conf"));
    if (!setting.isNull())
        folder.writeFile(setting, "quillmarch.conf");
    makeShape(shape, conf.toStdString());
    const std::optional<std::string> given = url.isNull() ? std::nullopt : std::optional(url.toStdString());
#ifndef QUILLMARCH_TEAM_STORE
    // A build without the team store refuses a server rather than count into the file unasked.
    if (chosen == Chosen::Server) {
        chosen = Chosen::Refused;
        refusal = "%1 names a team store, but this Quillmarch was built without the team store";
        conf = given ? "The option --store" : conf;
    }
#endif
    if (chosen == Chosen::Refused)
        return checkError(failureOf([&] { chooseStore(folder.path(), folder.path(), given); }), 1, refusal, conf);
    QCOMPARE(dynamic_cast<StockStore *>(chooseStore(folder.path(), folder.path(), given).get()) == nullptr,
             chosen == Chosen::Server);
}

QTEST_GUILESS_MAIN(TestStockStore)
#include "test_stock_store.moc"
