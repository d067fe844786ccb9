// The Tabulon library keeps its own writer state: a program that links the
// writer statically and loads the library has two independent copies.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <new>

#include "writer/excel_write.h"
#include "writer_test_support.h"

using namespace writer_test;

namespace {

// Runs the writer linked into the test program beside the one inside the loaded library and checks
// that neither sees the other's open sheet or dialog hook. SetUp loads the library, finds its
// constructor and builds an object in m_storage; virtual calls through m_library then run the
// library's code. Objects declared directly in the tests use the program's code. Both sides must
// agree on the layout of ExcelWrite, because the storage is sized from the program's header.
class LibraryCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_LOCAL keeps the library's symbols out of the global lookup, and RTLD_NOW makes
        // unresolved ones fail here rather than in the middle of a test.
        m_handle = dlopen(TABULON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        // The library exports the class itself; its constructor builds an
        // object whose virtual operations are the library's.
        void *construct = dlsym(m_handle, "_ZN10ExcelWriteC1Ev");
        ASSERT_NE(construct, nullptr) << dlerror();
        // The constructor is called as a plain function with the storage as its hidden object
        // argument, which relies on the platform's C++ calling convention.
        reinterpret_cast<void (*)(void *)>(construct)(m_storage);
        m_library = std::launder(reinterpret_cast<ExcelWrite *>(m_storage));
    }
    void TearDown() override
    {
        tabulon::setSaveDialogHook({});
        // The library's sheet has to be closed before dlclose, after which the code behind
        // m_library may be unmapped. The pointer is still null if SetUp stopped early.
        if (m_library)
            m_library->CloseXLSFile();
        ExcelWrite().CloseXLSFile();
        if (m_handle)
            dlclose(m_handle);
    }

    TempDir m_dir;
    void *m_handle = nullptr;
    alignas(ExcelWrite) unsigned char m_storage[sizeof(ExcelWrite)];
    ExcelWrite *m_library = nullptr;
};

TEST_F(LibraryCopy, HasItsOwnOpenSheet)
{
    const std::string inLibrary = m_dir.file("library.xls");
    const std::string inProgram = m_dir.file("program.xls");
    EXPECT_STREQ(m_library->PICTUREFORMAT[0], "General");
    ASSERT_EQ(m_library->CreateXLSFile(inLibrary), 0);
    ExcelWrite program;
    ASSERT_EQ(program.CreateXLSFile(inProgram), 0); // not kFileAlreadyOpen
    m_library->InsertPageBreak(3);
    EXPECT_EQ(m_library->WriteValue(2, 0, 0, 0, 1, 1, "lib", 1), 0);
    EXPECT_EQ(program.WriteValue(0, 0, 0, 0, 1, 1, 5, 1), 0);
    ASSERT_EQ(program.CloseXLSFile(), 0);
    EXPECT_EQ(m_library->CloseXLSFile(), 0);

    EXPECT_EQ(toHex(readFile(inProgram)), toHex(kOpening + hex("02 00 09 00 00 00 00 00 00 00 00 05 00") + kEof));
    EXPECT_EQ(toHex(readFile(inLibrary)), toHex(kOpening + hex("04 00 0B 00 00 00 00 00 00 00 00 03") + chars("lib") +
                                                hex("1B 00 04 00 01 00 02 00") + kEof));
}

TEST_F(LibraryCopy, HasItsOwnDialogHook)
{
    tabulon::setSaveDialogHook([this](const tabulon::SaveDialogRequest &) { return m_dir.file("chosen.xls"); });
    // The hook was set in the program's copy, so the library finds none and treats the empty name
    // as cancelled.
    EXPECT_EQ(m_library->CreateXLSFile(""), tabulon::kCancelled);
    ExcelWrite program;
    ASSERT_EQ(program.CreateXLSFile(""), 0);
    ASSERT_EQ(program.CloseXLSFile(), 0);
}

} // namespace
