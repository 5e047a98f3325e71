/*
 * Tests the shop log mainly through the files it leaves behind. Tests in this process point the
 * logging library's default logger at a scratch folder, write statements and match the file
 * against a line pattern; the fixture then switches that logger off, as the whole process shares
 * it. What needs a fresh process is done by shop_log_writer.exe, run as a child with a time limit.
 * The path tests check folder and file names without writing a log.
 */
#include "ShopLog.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "TestFolder.h"

namespace {

// Configures the shop log for one scratch folder and closes its file again afterwards.
class ShopLogTest : public ::testing::Test {
protected:
    ShopLogTest() : m_folder(L"log") {}
    // gtest calls this before the fixture's members are destroyed, so the log file is closed while
    // m_folder still exists.
    void TearDown() override {
        el::Configurations off;
        off.setGlobally(el::ConfigurationType::Enabled, "false");
        off.setGlobally(el::ConfigurationType::ToFile, "false");
        el::Loggers::reconfigureLogger("default", off);
        // The library also keeps its open streams in a shared map; the file stays open until its
        // entry there is dropped.
        el::Loggers::logStreamsReference()->clear();
    }
    // Path() ends with a backslash, which is cut off here because BuildShopLogPath adds its own.
    std::wstring LogFolder() const { return m_folder.Path().substr(0, m_folder.Path().size() - 1); }
    std::wstring LogFile() const { return m_folder.Path() + TodaysLogName(); }

    TestFolder m_folder;
};

// Only the shape of the time is matched, so the tests hold at any moment; the level must be ERROR.
const char* const kLinePattern = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} ERROR: )";

TEST(ShopLogPathTest, AppendsTheDailyFilePattern) {
    // The date pattern must come through unfilled: the logging library replaces it, not
    // BuildShopLogPath.
    EXPECT_EQ("C:\\Games\\ShopClient\\log\\shop_log_%datetime{%Y%M%d}.log",
              BuildShopLogPath("C:\\Games\\ShopClient\\log"));
    EXPECT_FALSE(ConfigureShopLog(nullptr));
}

TEST_F(ShopLogTest, WritesOneLinePerStatementWithPiecesJoinedAsGiven) {
    ASSERT_TRUE(ConfigureShopLog(LogFolder().c_str()));
    LOG(ERROR) << "LoadUIPlugin"
               << "CErrorTipDlg!!!";
    LOG(ERROR) << "CheckProcessExist"
               << " strGamePid  empty";
    const std::string text = ReadWholeFile(LogFile());
    // regex_match has to cover the whole text, so an extra line or a stray character fails as
    // well. Nothing is put between the pieces of a statement: only the second one shows a gap,
    // from the blank its own text begins with.
    EXPECT_TRUE(std::regex_match(text, std::regex(std::string("^") + kLinePattern + "LoadUIPluginCErrorTipDlg!!!\r?\n" +
                                                  kLinePattern + "CheckProcessExist strGamePid  empty\r?\n$")))
        << text;
}

// The plug-in logs from its own thread, the IPC thread and the runtime's threads at once: every line
// must come out whole.
TEST_F(ShopLogTest, StatementsFromSeveralThreadsStayWholeLines) {
    ASSERT_TRUE(ConfigureShopLog(LogFolder().c_str()));
    const int kThreads = 4, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LOG(ERROR) << "Writer" << t << " line " << i << " " << std::string(40, char('a' + t));
        });
    }
    // The file is read only after all writers have ended, or lines could still be missing.
    for (auto& writer : writers) writer.join();
    std::istringstream lines(ReadWholeFile(LogFile()));
    std::string line;
    int count = 0;
    // All forty letters must be the same one, so a line into which another thread's letters
    // slipped does not match.
    const std::regex whole(std::string("^") + kLinePattern + "Writer([0-3]) line \\d+ (a{40}|b{40}|c{40}|d{40})\r?$");
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    // 4 * 200 = 800 lines; this catches statements that were lost altogether, which the pattern
    // cannot.
    EXPECT_EQ(kThreads * kLines, count);
}

TEST_F(ShopLogTest, EmptiesTheFileAtTheSizeLimit) {
    // An old file just below the limit is kept; the statement that reaches the limit empties it.
    const std::string oldText(1048576 - 10, 'o');
    // The file starts at 1048566 bytes, ten below the limit. The time at the start of a line alone
    // takes 23, so whatever the next statement says, it passes the limit.
    ASSERT_TRUE(WriteWholeFile(LogFile(), oldText));
    ASSERT_TRUE(ConfigureShopLog(LogFolder().c_str()));
    EXPECT_EQ(oldText.size(), ReadWholeFile(LogFile()).size());
    LOG(ERROR) << "Fill"
               << "reaching the limit";
    // The statement that passes the limit goes with the old text, so the file is empty rather than
    // one line long.
    EXPECT_EQ(0u, ReadWholeFile(LogFile()).size());
    // Shows that logging goes on in the emptied file.
    LOG(ERROR) << "After"
               << " the roll-out";
    const std::string text = ReadWholeFile(LogFile());
    EXPECT_TRUE(std::regex_match(text, std::regex(std::string("^") + kLinePattern + "After the roll-out\r?\n$")))
        << text;
}

TEST_F(ShopLogTest, AFileAlreadyOverTheLimitIsEmptiedByTheNextStatement) {
    // The file is past the limit before the log is configured, so no statement ever crosses it; a
    // check for the crossing alone would miss this case.
    ASSERT_TRUE(WriteWholeFile(LogFile(), std::string(1048576 + 100, 'o')));
    ASSERT_TRUE(ConfigureShopLog(LogFolder().c_str()));
    LOG(ERROR) << "Fill"
               << " over the limit";
    EXPECT_EQ(0u, ReadWholeFile(LogFile()).size());
}

TEST(ShopLogProcessTest, TwoRunsAppendToTheSameDailyFile) {
    TestFolder folder(L"append");
    const std::wstring logFolder = folder.Path() + L"log";
    CreateDirectoryW(logFolder.c_str(), nullptr);
    const std::wstring writer = TestProgramFolder() + L"shop_log_writer.exe";
    // The first run must have finished before the second starts, as the pattern below expects
    // their lines in this order. A second run that truncated the file would leave only its own
    // line.
    ASSERT_TRUE(RunChild(writer, L"\"" + logFolder + L"\" first", 30000).finished);
    ASSERT_TRUE(RunChild(writer, L"\"" + logFolder + L"\" second", 30000).finished);
    const std::string text = ReadWholeFile(logFolder + L"\\" + TodaysLogName());
    EXPECT_TRUE(std::regex_match(text, std::regex(std::string("^") + kLinePattern + "ShopLogWriterfirst\r?\n" +
                                                  kLinePattern + "ShopLogWritersecond\r?\n$")))
        << text;
}

TEST(ShopLogProcessTest, NothingIsWrittenBeforeTheLogIsSetUp) {
    TestFolder folder(L"early");
    const std::wstring output = folder.Path() + L"output.txt";
    const ChildResult run = RunChild(TestProgramFolder() + L"shop_log_writer.exe", L"early \"" + output + L"\"", 30000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    // Checked apart from the content, since empty text alone could not tell an empty file from a
    // missing one.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(output.c_str()));
    EXPECT_EQ("", ReadWholeFile(output));
}

// The folder as the logging library gets it, under the ANSI code pages the shop may meet: where every
// character has its exact narrow form the folder is kept as it is.
TEST(ShopLogPathTest, NarrowsTheFolderExactlyInTheAnsiCodePage) {
    // The literals are broken before the "e" because a hexadecimal escape takes every hex digit
    // that follows, and "e" is one. The same folder gives different bytes per code page: U+00DF is
    // DF in 1252 but C3 9F in UTF-8.
    struct Case {
        UINT codePage;
        const wchar_t* folder;
        const char* expected;
    } cases[] = {
        {1252,
         L"C:\\Spiele\\Gr\x00F6\x00DF"
         L"e\\log",
         "C:\\Spiele\\Gr\xF6\xDF"
         "e\\log"},
        {CP_UTF8,
         L"C:\\Spiele\\Gr\x00F6\x00DF"
         L"e\\log",
         "C:\\Spiele\\Gr\xC3\xB6\xC3\x9F"
         "e\\log"},
        {CP_UTF8, L"C:\\\x4E2D\x6587\\log", "C:\\\xE4\xB8\xAD\xE6\x96\x87\\log"},
        {CP_UTF8, L"C:\\plain\\log", "C:\\plain\\log"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, NarrowLogFolder(c.folder, c.codePage)) << "code page " << c.codePage;
}

// The program sets its log up in the folder "log" beside itself, whatever characters that folder's path
// holds (also ones the ANSI code page lacks), creating the folder when needed.
TEST(ShopLogProcessTest, SetupWritesBesideTheProgramWhateverItsFolderIsCalled) {
    // The second tag joins Chinese and Cyrillic letters; code page 1252 has neither.
    for (const std::wstring& tag : {std::wstring(L"plain"), std::wstring(L"\x4E2D\x6587_\x0416")}) {
        TestFolder folder(tag);
        // The log goes beside the running program, so the program itself has to be copied into the
        // folder under test.
        const std::wstring program = folder.Path() + L"shop_log_writer.exe";
        ASSERT_TRUE(CopyOneFile(TestProgramFolder() + L"shop_log_writer.exe", program));
        // The result is not checked, so a missing DLL does not end the test here; a child that
        // cannot start without it fails the checks below.
        CopyOneFile(TestProgramFolder() + L"Orvane.dll", folder.Path() + L"Orvane.dll");
        const ChildResult run = RunChild(program, L"setup hello", 30000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(0u, run.exitCode);
        const std::string text = ReadWholeFile(folder.Path() + L"log\\" + TodaysLogName());
        EXPECT_TRUE(std::regex_match(text, std::regex(std::string("^") + kLinePattern + "ShopLogWriterhello\r?\n$")))
            << "folder tag " << testing::PrintToString(tag) << ": " << text;
    }
}

}  // namespace
