// The error manager's catalogue, placeholders, questions, the fatal end
// through the scripted presenter, procedure names and the program-wide codes.

#include "framework/core/error_manager.h"
#include "framework/core/global_codes.h"
#include "framework/core/scripted_presenter.h"

#include <gtest/gtest.h>

namespace {

using qm::Answer;
using qm::ErrorManager;
using qm::MessageKind;
using qm::Msg;

// Drives the process-wide ErrorManager and reads the outcome from a ScriptedPresenter, which takes
// over as presenter while it lives, records what is shown and answers questions from a queue.
// throwMessage() looks up an entry, expands its placeholders, shows it and returns the answer; a
// fatal entry also runs the exit hooks and ends in a FatalEnd exception, or in a plain return when
// the presenter merely records. The fixture resets the manager on both sides of a test, as the
// file name, hooks and procedure names would otherwise carry over. After a reset %File stands for
// "people", which the expected texts rely on.
class Messages : public testing::Test {
protected:
    void SetUp() override { ErrorManager::instance().reset(); }
    void TearDown() override { ErrorManager::instance().reset(); }
};

// One row of the expected catalogue. Title and text are compared after expansion, so a row states
// what the user sees and not the template behind it.
struct CatalogueCase {
    Msg msg;
    // Not a unique key: both plain notices carry 0.
    int number;
    const char *title;
    const char *shown;   // with %File "people", %ErrorText "E", %Message "M", %Field "F"
    MessageKind kind;
};

// gtest uses this to name the row in a failure report instead of dumping its bytes. It must stay
// in the namespace of CatalogueCase to be found by argument-dependent lookup.
std::ostream &operator<<(std::ostream &os, const CatalogueCase &c) { return os << c.title; }

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in
// testing::Test a second time beside the one from Messages.
class Catalogue : public Messages, public testing::WithParamInterface<CatalogueCase> {};

TEST_P(Catalogue, ShowsEntryExpanded)
{
    const CatalogueCase &c = GetParam();
    qm::ScriptedPresenter presenter;
    // The order is error text, message, field, file. The empty file makes the manager fall back to
    // its own file name, "people".
    const qm::MessageArgs args{QStringLiteral("E"), QStringLiteral("M"), QStringLiteral("F"), {}};
    const qm::MessageText entry = ErrorManager::entry(c.msg);
    EXPECT_EQ(entry.number, c.number);
    // entry() returns the raw template, so the title has to be expanded with the same arguments
    // before it can be compared.
    EXPECT_EQ(ErrorManager::instance().expand(entry.title, args).toStdString(), c.title);
    EXPECT_EQ(entry.kind, c.kind);

    // The presenter's default mode turns a fatal end into an exception. Other kinds return
    // normally, and questions get their default, as no answer is queued.
    if (c.kind == MessageKind::Fatal)
        EXPECT_THROW(ErrorManager::instance().throwMessage(c.msg, args), qm::FatalEnd);
    else
        ErrorManager::instance().throwMessage(c.msg, args);
    // The count is 1 for fatal entries too, so the message was recorded before the exception left
    // throwMessage().
    ASSERT_EQ(presenter.messages().size(), 1);
    EXPECT_EQ(presenter.last().title.toStdString(), c.title);
    EXPECT_EQ(presenter.last().text.toStdString(), c.shown);
    EXPECT_EQ(presenter.last().kind, c.kind);
    EXPECT_EQ(presenter.fatalEnds(), c.kind == MessageKind::Fatal ? 1 : 0);
}

// Numbers run from 1 to 16 and from 22 to 25. The two plain notices have number 0 and no wording
// of their own: the title is the field argument, "F", and the text is the message argument, "M".
// They differ in their kind alone. A new entry needs a row here, since nothing compares this list
// with the enumeration.
INSTANTIATE_TEST_SUITE_P(AllEntries, Catalogue, testing::Values(
    CatalogueCase{Msg::FileCreationError, 1, "File Creation Error",
        "Error: (E) creating people.  Press OK to end this application", MessageKind::Fatal},
    CatalogueCase{Msg::FileAccessError, 2, "File Access Error",
        "File people could not be opened.  Error: E.  Press OK to end this application", MessageKind::Fatal},
    CatalogueCase{Msg::AccessDenied, 3, "Access Denied",
        "Could not get write access to people so trying read-only.", MessageKind::Notice},
    CatalogueCase{Msg::InvalidKey, 4, "Invalid Key", "people key file is invalid. Key must be rebuilt.", MessageKind::Notice},
    CatalogueCase{Msg::KeyNotBuilt, 5, "Key was not built",
        "Error: (E) repairing key for people.  Press OK to end this application", MessageKind::Fatal},
    CatalogueCase{Msg::RecordRetrievalError, 6, "Record Retrieval Error",
        "Error: (E) attempting to access a record from the people file.  Returning to previous window.", MessageKind::Notice},
    CatalogueCase{Msg::RecordNotRead, 7, "Record not read",
        "A record held by another station was encountered reading from the people file.", MessageKind::Notice},
    CatalogueCase{Msg::AutoIncrementError, 8, "Auto Increment Error",
        "Attempts to automatically number this record have failed.\nFile: people\nError: E.\nTry Again?", MessageKind::Question},
    CatalogueCase{Msg::DuplicateKeyError, 9, "Duplicate Key Error",
        "Adding this record creates a duplicate entry for the key: M", MessageKind::Notice},
    CatalogueCase{Msg::RecordInsertError, 10, "Record Insert Error",
        "An error was experienced during the creation of a record.\nFile: people\nError: E.", MessageKind::Notice},
    CatalogueCase{Msg::RecordChangedByOther, 11, "Record Was Not Updated",
        "This record was changed by another station.", MessageKind::Notice},
    CatalogueCase{Msg::RecordNotUpdated, 12, "Record was not updated",
        "An error (E) was experienced when making changes to the people file.", MessageKind::Notice},
    CatalogueCase{Msg::ConfirmDelete, 13, "Confirm Delete",
        "Are you sure you want to delete the highlighted record?", MessageKind::Question},
    CatalogueCase{Msg::TransactionCancelled, 14, "Transaction cancelled",
        "Error: (E) attempting to frame the transaction on people.", MessageKind::Notice},
    CatalogueCase{Msg::RecordNotDeleted, 15, "Record was not deleted",
        "An error (E) was experienced when deleting a record from the people file.", MessageKind::Notice},
    CatalogueCase{Msg::RecordDeleteError, 16, "Record Delete Error",
        "An error was experienced deleting this record. Do you want to try to delete it again?", MessageKind::Question},
    CatalogueCase{Msg::NoRecords, 22, "No Records", "There are no records available to process.", MessageKind::Notice},
    CatalogueCase{Msg::UnsupportedQbeColumn, 23, "Unsupported QBE Column",
        "The saved QBE column, F is not supported. It will be dropped from the query.", MessageKind::Notice},
    CatalogueCase{Msg::SaveRecord, 24, "Save Record", "Do you want to save the changes to this record?",
        MessageKind::QuestionWithCancel},
    CatalogueCase{Msg::KeysRebuilt, 25, "Keys Rebuilt",
        "The keys of people were rebuilt for this version of the program. No record was changed.", MessageKind::Notice},
    CatalogueCase{Msg::PlainNotice, 0, "F", "M", MessageKind::Notice},
    CatalogueCase{Msg::PlainNoticeWithoutIcon, 0, "F", "M", MessageKind::NoticeWithoutIcon}));

TEST_F(Messages, PlaceholdersExpandOnceAndKeepValuesAsTyped)
{
    ErrorManager &em = ErrorManager::instance();
    qm::MessageArgs args;
    // The value itself contains a placeholder and a bar. Both must come out untouched, which holds
    // only if inserted values are not scanned again.
    args.errorText = QStringLiteral("disk %File full|really");
    args.message = QStringLiteral("100%");
    // In the template, unlike in a value, a bar becomes a line break. %Files is read as %File
    // followed by an s and gives "peoples", while the unknown name and the lone percent sign stay
    // as they are.
    EXPECT_EQ(em.expand(QStringLiteral("%ErrorText / %Message / %File|%Files %Unknown %"), args),
              QStringLiteral("disk %File full|really / 100% / people\npeoples %Unknown %"));
    // A file name in the arguments wins over the manager's own. setFileName() below replaces that
    // fallback, which is used when the arguments leave the name empty.
    args.file = QStringLiteral("other");
    EXPECT_EQ(em.expand(QStringLiteral("%File"), args), QStringLiteral("other"));
    em.setFileName(QStringLiteral("archive"));
    EXPECT_EQ(em.expand(QStringLiteral("%File"), {}), QStringLiteral("archive"));
    EXPECT_EQ(em.expand(QString(), args), QString());
}

TEST_F(Messages, NoticeShowsItsTitleAndTextAsGiven)
{
    qm::ScriptedPresenter messages;
    // notify() bypasses expansion, unlike throwMessage(): text built from file names or system
    // errors may hold percent signs and bars, and these must reach the user unchanged.
    ErrorManager::instance().notify(QStringLiteral("%File"), QStringLiteral("Can't create a|b (%ErrorText) 100%"));
    const qm::ShownMessage shown = messages.last();
    EXPECT_EQ(shown.title, QStringLiteral("%File"));
    EXPECT_EQ(shown.text, QStringLiteral("Can't create a|b (%ErrorText) 100%"));
    EXPECT_EQ(shown.kind, MessageKind::Notice);
    EXPECT_EQ(messages.messages().size(), 1);
}

TEST_F(Messages, QuestionsTakeQueuedAnswersThenTheDefault)
{
    qm::ScriptedPresenter presenter;
    ErrorManager &em = ErrorManager::instance();
    // The queue is served in order: No goes to ConfirmDelete and the first Cancel to SaveRecord,
    // which offers it. The second Cancel waits through the notice and meets RecordDeleteError.
    presenter.answerNext(Answer::No);
    presenter.answerNext(Answer::Cancel);
    presenter.answerNext(Answer::Cancel);
    EXPECT_EQ(em.throwMessage(Msg::ConfirmDelete), Answer::No);
    EXPECT_EQ(em.throwMessage(Msg::SaveRecord), Answer::Cancel);
    // a notice takes no answer from the queue
    EXPECT_EQ(em.throwMessage(Msg::NoRecords), Answer::Ok);
    EXPECT_EQ(presenter.pendingAnswers(), 1);
    // Yes/No question: Cancel is no answer it offers, so it stays the default
    EXPECT_EQ(em.throwMessage(Msg::RecordDeleteError), Answer::Yes);
    // No usable answer is left by now, so this question gets its default, Yes, as well.
    EXPECT_EQ(em.throwMessage(Msg::AutoIncrementError), Answer::Yes);
    EXPECT_EQ(presenter.titles(), (QStringList{"Confirm Delete", "Save Record", "No Records",
                                               "Record Delete Error", "Auto Increment Error"}));
    // The record keeps the answer beside the message, so a test can check afterwards which
    // question received which reply.
    EXPECT_EQ(presenter.messages().at(0).answer, Answer::No);
}

// No ScriptedPresenter is created, so nobody can be asked. The default is Yes even for
// ConfirmDelete, so a caller running without a presenter goes ahead with the deletion; a notice
// returns Ok.
TEST_F(Messages, WithoutPresenterQuestionsGetTheirDefault)
{
    ErrorManager &em = ErrorManager::instance();
    EXPECT_EQ(em.throwMessage(Msg::ConfirmDelete), Answer::Yes);
    EXPECT_EQ(em.throwMessage(Msg::SaveRecord), Answer::Yes);
    EXPECT_EQ(em.throwMessage(Msg::AccessDenied), Answer::Ok);
}

TEST_F(Messages, FatalEndRunsEveryHookOnceLastFirst)
{
    qm::ScriptedPresenter presenter;
    ErrorManager &em = ErrorManager::instance();
    QStringList undone;
    em.addExitHook([&] { undone << QStringLiteral("desktop"); });
    // The returned number is the handle for removeExitHook(). Taking out the middle hook shows
    // that its neighbours keep their places.
    const int removed = em.addExitHook([&] { undone << QStringLiteral("removed"); });
    em.addExitHook([&] { undone << QStringLiteral("files"); });
    em.removeExitHook(removed);
    // A try block instead of EXPECT_THROW, because the text carried by the exception is checked
    // too.
    try {
        em.throwMessage(Msg::FileAccessError, {QStringLiteral("locked"), {}, {}, {}});
        FAIL() << "a fatal message must end the run";
    } catch (const qm::FatalEnd &end) {
        EXPECT_EQ(end.text(), QStringLiteral("File people could not be opened.  Error: locked.  Press OK to end this application"));
    }
    // The hooks ran in reverse order of registration, so what was set up last is undone first, as
    // with nested resources.
    EXPECT_EQ(undone, (QStringList{"files", "desktop"}));
    EXPECT_TRUE(em.fatalEnded());
    // a second fatal end finds nothing left to undo
    EXPECT_THROW(em.fatalExit(), qm::FatalEnd);
    EXPECT_EQ(undone.size(), 2);
    // Both ends reached the presenter, although the second had no hooks left to run.
    EXPECT_EQ(presenter.fatalEnds(), 2);
}

TEST_F(Messages, RecordedFatalEndReturnsToTheCaller)
{
    // In Record mode the fatal end is noted and control comes back, so code after throwMessage()
    // runs on. The hooks have still been run once, and the caller receives Ok.
    qm::ScriptedPresenter presenter(qm::ScriptedPresenter::FatalMode::Record);
    int hooks = 0;
    ErrorManager::instance().addExitHook([&] { ++hooks; });
    EXPECT_EQ(ErrorManager::instance().throwMessage(Msg::KeyNotBuilt), Answer::Ok);
    EXPECT_EQ(presenter.fatalEnds(), 1);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(presenter.last().kind, MessageKind::Fatal);
}

TEST_F(Messages, PresenterPutsBackThePreviousOne)
{
    qm::ScriptedPresenter outer;
    {
        // Constructing a presenter installs it and destroying it restores the one before, so
        // presenters must end in reverse order of creation. The block makes sure of that.
        qm::ScriptedPresenter inner;
        ErrorManager::instance().notify(QStringLiteral("Export"), QStringLiteral("Can't create file x"));
        EXPECT_EQ(inner.titles(), QStringList{"Export"});
    }
    EXPECT_EQ(ErrorManager::instance().presenter(), &outer);
    ErrorManager::instance().throwMessage(Msg::NoRecords);
    // The notice shown while inner was alive is absent here: a message goes to the current
    // presenter alone and is not passed outwards.
    EXPECT_EQ(outer.titles(), QStringList{"No Records"});
    // the outer one's fatal handler is back too, instead of the process's end
    EXPECT_THROW(ErrorManager::instance().throwMessage(Msg::FileCreationError), qm::FatalEnd);
    EXPECT_EQ(outer.fatalEnds(), 1);
}

TEST_F(Messages, ProcedureNamesNestAndClear)
{
    qm::ScriptedPresenter presenter;
    ErrorManager &em = ErrorManager::instance();
    EXPECT_EQ(em.procedure(), QString());
    em.setProcedure(QStringLiteral("Main"));
    em.setProcedure(QStringLiteral("ExcelExportWindow"));
    em.setProcedure(QStringLiteral("VXExFilterWiz"));
    em.throwMessage(Msg::NoRecords);
    // A message is stamped with the procedure on top at the moment it is shown.
    EXPECT_EQ(presenter.last().procedure, QStringLiteral("VXExFilterWiz"));
    // Without a name the top entry goes, which uncovers the one below it.
    em.clearProcedure();
    EXPECT_EQ(em.procedure(), QStringLiteral("ExcelExportWindow"));
    em.setProcedure(QStringLiteral("Browsepeople"));
    // With a name, that entry is removed wherever it stands: Main, ExcelExportWindow, Browsepeople
    // becomes Main, Browsepeople, and the top stays the same.
    em.clearProcedure(QStringLiteral("ExcelExportWindow"));   // windows may end in any order
    EXPECT_EQ(em.procedure(), QStringLiteral("Browsepeople"));
    em.clearProcedure(QStringLiteral("Browsepeople"));
    EXPECT_EQ(em.procedure(), QStringLiteral("Main"));
    // An unknown name changes nothing. Of the two calls after it, the first removes Main and the
    // second finds the list empty, which must be harmless.
    em.clearProcedure(QStringLiteral("NotRunning"));
    em.clearProcedure();
    em.clearProcedure();
    EXPECT_EQ(em.procedure(), QString());
}

TEST(GlobalCodes, WindowTakesOverTheRequest)
{
    // This test does not use the fixture and the codes are static, so it clears them itself before
    // and after.
    qm::GlobalCodes::reset();
    EXPECT_EQ(qm::GlobalCodes::request(), qm::Request::None);
    qm::GlobalCodes::setRequest(qm::Request::Process);
    qm::GlobalCodes::setResponse(qm::Response::Completed);
    qm::GlobalCodes::setNavigationRequest(3009);
    // takeRequest() hands over the request and clears it, and sets the response back to None, so a
    // window cannot mistake an older result for its own. The navigation request is left alone;
    // reset() is what clears it.
    EXPECT_EQ(qm::GlobalCodes::takeRequest(), qm::Request::Process);
    EXPECT_EQ(qm::GlobalCodes::request(), qm::Request::None);
    EXPECT_EQ(qm::GlobalCodes::response(), qm::Response::None);
    EXPECT_EQ(qm::GlobalCodes::navigationRequest(), 3009);
    EXPECT_EQ(qm::GlobalCodes::takeRequest(), qm::Request::None);
    qm::GlobalCodes::reset();
    EXPECT_EQ(qm::GlobalCodes::navigationRequest(), 0);
    // Pins the numeric values, so that reordering the enumerators is noticed.
    EXPECT_EQ(static_cast<int>(qm::Request::View), 6);
    EXPECT_EQ(static_cast<int>(qm::Response::Cancelled), 2);
}

} // namespace
