#pragma once
// Test files share a program per folder and compile together, so each file keeps its names in a
// namespace of its own and registers its test class instead of defining main():
//
//     namespace RUVO_TEST_FILE {
//     class TestThing : public QObject { ... };
//     } // namespace RUVO_TEST_FILE
//     RUVO_TEST_MAIN(TestThing)
//     #include "tst_thing.moc"
//
// The program runs the test file named by its first argument ("tst_thing"), one file per process,
// so each file's tests start from a fresh application object as they would in a program of their own.

#include <QtTest/qtest.h>
#include <memory>

// Each file of a batch gets its own value from the build; a file compiled alone gets this one. moc
// must not see it: its output names the class as RUVO_TEST_FILE::TestThing, expanded per file.
#if !defined(RUVO_TEST_FILE) && !defined(Q_MOC_RUN)
#define RUVO_TEST_FILE ruvo_test_file
#endif

namespace ruvo::test {

enum class AppKind { core, gui };
// Makes the application object a test asked for: QCoreApplication for core, else the richest the
// program links (QApplication with widgets, QGuiApplication without).
using MakeApp = std::unique_ptr<QCoreApplication> (*)(int &argc, char **argv, AppKind kind);
using TestRun = int (*)(int argc, char **argv, MakeApp makeApp);

bool registerTest(const char *sourceFile, TestRun run);
int runRegisteredTest(int argc, char **argv, MakeApp makeApp);

} // namespace ruvo::test

#define RUVO_TEST_REGISTER_AS(TestObject, kind)                                                                        \
    namespace RUVO_TEST_FILE {                                                                                         \
    [[maybe_unused]] const bool ruvoTestRegistered =                                                                   \
        ::ruvo::test::registerTest(__FILE__, [](int argc, char **argv, ::ruvo::test::MakeApp makeApp) {                \
            QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                         \
            const auto app = makeApp(argc, argv, kind);                                                                \
            TestObject tc;                                                                                             \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            return QTest::qExec(&tc, argc, argv);                                                                      \
        });                                                                                                            \
    }

// As QTEST_MAIN and QTEST_GUILESS_MAIN.
#define RUVO_TEST_MAIN(TestObject) RUVO_TEST_REGISTER_AS(TestObject, ::ruvo::test::AppKind::gui)
#define RUVO_TEST_GUILESS_MAIN(TestObject) RUVO_TEST_REGISTER_AS(TestObject, ::ruvo::test::AppKind::core)
// A file that makes its own application object: fn(argc, argv) is its main.
#define RUVO_TEST_CUSTOM_MAIN(fn)                                                                                      \
    namespace RUVO_TEST_FILE {                                                                                         \
    [[maybe_unused]] const bool ruvoTestRegistered = ::ruvo::test::registerTest(                                       \
        __FILE__, [](int argc, char **argv, ::ruvo::test::MakeApp) { return fn(argc, argv); });                        \
    }
