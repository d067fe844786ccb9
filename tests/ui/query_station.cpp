// Another program on the same settings file, for the saved-query tests: it
// saves COUNT queries PREFIX1..PREFIXCOUNT (each "Gender equals PREFIX") in
// quillmere.INI of FOLDER. Every message goes to standard error and makes
// the exit status 1.
//
//   query_station FOLDER PREFIX COUNT

#include "framework/core/error_manager.h"
#include "framework/core/ini_manager.h"
#include "framework/ui/browse/qbe_manager.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

class StderrPresenter : public qm::MessagePresenter {
public:
    qm::Answer present(const QString &title, const QString &text, qm::MessageKind kind) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        ++shown;
        return kind == qm::MessageKind::Question ? qm::Answer::Yes : qm::Answer::Ok;
    }
    int shown = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || !QDir::setCurrent(args[1]))
        return 2;
    StderrPresenter presenter;
    qm::ErrorManager::instance().setPresenter(&presenter);
    {
        qm::QbeManager qbe(QStringLiteral("Browsepeople"), qm::IniManager::start(QStringLiteral("quillmere.INI")));
        qbe.addField({QStringLiteral("Gender"), QStringLiteral("UPPER(PEO:Gender)"), QStringLiteral("@s1"), 3});
        const QString prefix = args[2];
        for (int k = 1; k <= args[3].toInt(); ++k)
            qbe.saveQuery(prefix + QString::number(k), {{{QStringLiteral("Gender"), qm::BrowseCondition::Op::Equal, prefix}}});
    }
    qm::IniManager::stop();
    qm::ErrorManager::instance().setPresenter(nullptr);
    return presenter.shown == 0 ? 0 : 1;
}
