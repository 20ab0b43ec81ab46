// The command line read in process, as the program reads it before anything else.
#include "about/version.h"
#include "application/command_line.h"

#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

char *toString(const CommandLine &read)
{
    const auto text = [](const std::optional<std::string> &value) { return value ? '"' + *value + '"' : "none"; };
    return QTest::toString("mute " + std::to_string(read.mute) + ", store " + text(read.store) + ", export "
                           + text(read.exportFile) + ", status "
                           + (read.exitStatus ? std::to_string(*read.exitStatus) : "none") + ", answer \"" + read.answer
                           + "\", refusal \"" + read.refusal + '"');
}

// Where --help says the files are.
const ProgramFolders folders{"/data/quillmarch", "/configuration/quillmarch"};

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void read_answeredRefusedOrTaken_data();
    void read_answeredRefusedOrTaken();
    void answerNotWritten_endsWithStatus1();
};

void TestCommandLine::read_answeredRefusedOrTaken_data()
{
    QTest::addColumn<std::vector<std::string>>("arguments");
    QTest::addColumn<CommandLine>("read");
    const auto answered = [](const std::string &answer) { return CommandLine{.exitStatus = 0, .answer = answer}; };
    const auto refused = [](const std::string &why) {
        return CommandLine{.exitStatus = 2, .refusal = "quillmarch: " + why + " (see quillmarch --help)\n"};
    };
    using Arguments = std::vector<std::string>;
    const std::string help = helpText(folders);
    QTest::newRow("nothing") << Arguments{} << CommandLine{};
    // Values byte for byte, whatever their encoding: here Latin-1.
    QTest::newRow("each option, its value given either way")
        << Arguments{"--export", "-", "--mute", "--store=postgresql://z\xe4hler@host/count"}
        << CommandLine{.mute = true, .store = "postgresql://z\xe4hler@host/count", .exportFile = "-"};
    QTest::newRow("help, whatever stands around it") << Arguments{"stock.mdb", "--help", "--loud"} << answered(help);
    QTest::newRow("help where the store's address should be") << Arguments{"--store", "--help"} << answered(help);
    QTest::newRow("version, as the About box gives it")
        << Arguments{"--version"} << answered("Quillmarch " + versionText().toStdString() + "\n");
    QTest::newRow("unknown option") << Arguments{"--mute", "--loud"} << refused("Unknown option '--loud'");
    QTest::newRow("Qt's own option") << Arguments{"-platform", "offscreen"} << refused("Unknown option '-p'");
    QTest::newRow("store without its URL")
        << Arguments{"--mute", "--store"} << refused("The option --store needs a value");
    QTest::newRow("export where its file should be")
        << Arguments{"--export", "--mute"} << refused("The option --export needs a value");
    QTest::newRow("store named twice") << Arguments{"--store=postgresql:///a", "--store", "postgresql:///b"}
                                       << refused("The option --store is given more than once");
    QTest::newRow("value for an option without one")
        << Arguments{"--mute=yes"} << refused("Unexpected value after '--mute'");
    QTest::newRow("argument with a terminal's escape sequence")
        << Arguments{"\x1b]0;x\x07 \\Gr\xc3\xb6\xc3\x9f"
                     "e\xe4"}
        << refused("Unknown argument '\\x1b]0;x\\x07 \\\\Gr\\xc3\\xb6\\xc3\\x9fe\\xe4'");
    // No password is shown, however it is given.
    QTest::newRow("argument with passwords")
        << Arguments{"postgresql://counter:s3:c@et@host/count?sslpassword=a&pass%77ord = 'b c' host=h"}
        << refused("Unknown argument 'postgresql://counter:***@host/count?sslpassword=***&pass%77ord = ***'");
    QTest::newRow("option with a password") << Arguments{"--postgresql://counter:s3cret@host/count"}
                                            << refused("Unknown option '--postgresql://counter:***@host/count'");
}

void TestCommandLine::read_answeredRefusedOrTaken()
{
    QFETCH(std::vector<std::string>, arguments);
    QTEST(readCommandLine(arguments, folders), "read");
}

void TestCommandLine::answerNotWritten_endsWithStatus1()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // Standard output that may not be written, as a closed one; standard error into the file.
    std::FILE *output = std::fopen(qPrintable(file.fileName()), "rb");
    std::FILE *errors = std::fopen(qPrintable(file.fileName()), "wb");
    QCOMPARE(writeAnswer(readCommandLine({"--version"}, folders), output, errors), 1);
    std::fclose(output);
    std::fclose(errors);
    QCOMPARE(file.readAll(), "quillmarch: The answer could not be written to standard output (Bad file descriptor)\n");
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
