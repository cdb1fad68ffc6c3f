/*
 * Sets the default locale to pt_BR, installs the first Qt translation file it finds for that
 * locale, then adds a translator that supplies Portuguese key names for shortcut texts. The return
 * value only reports whether a Qt file was found.
 */
#include "host/forms/PortugueseLocale.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace host {

namespace {

// Key names as the menus and the screens' hints write them.
class KeyNames : public QTranslator {
public:
    using QTranslator::QTranslator;

    // Reports itself as having texts even though it loads no file, because its texts are built in.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        // Only shortcut key names are answered here. A null string for any other context lets the
        // other installed translators answer.
        if (!context || qstrcmp(context, "QShortcut") != 0 || !sourceText)
            return QString();
        static const QHash<QByteArray, QString> names{
            {"Up", QStringLiteral("Acima")},
            {"Down", QStringLiteral("Abaixo")},
            {"Left", QStringLiteral("Esquerda")},
            {"Right", QStringLiteral("Direita")},
            {"Home", QStringLiteral("Home")},
            {"End", QStringLiteral("End")},
            {"Return", QStringLiteral("Enter")},
            {"Enter", QStringLiteral("Enter")},
            {"Space", QStringLiteral("Espaço")},
            {"Esc", QStringLiteral("Esc")},
            {"Del", QStringLiteral("Del")},
            {"Ins", QStringLiteral("Ins")},
            {"PgUp", QStringLiteral("PgUp")},
            {"PgDown", QStringLiteral("PgDn")},
            {"Ctrl", QStringLiteral("Ctrl")},
            {"Shift", QStringLiteral("Shift")},
            {"Alt", QStringLiteral("Alt")},
        };
        // Lookup is by the exact source text, so "PgDown" gives "PgDn", while an unlisted name
        // gives a null string.
        return names.value(QByteArray(sourceText));
    }
};

} // namespace

bool installBrazilianPortuguese(QCoreApplication& app)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brazil);

    bool found = false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Tries "qtbase" before "qt". The first file that loads is installed and the search stops; a
    // translator that loaded nothing is deleted rather than left owned by the application.
    for (const char* name : {"qtbase", "qt"}) {
        auto* qt = new QTranslator(&app);
        if (qt->load(brazil, QString::fromLatin1(name), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(qt);
            found = true;
            break;
        }
        delete qt;
    }
    // Installed last, so asked first.
    QCoreApplication::installTranslator(new KeyNames(&app));
    return found;
}

} // namespace host
