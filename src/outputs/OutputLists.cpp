/*
 * Owns the seven list windows and routes a category code to the one that serves it. Callers run
 * prepare first and call exec only if it returned true, because exec shows the window without
 * preparing it. Both go through listFor, so they agree on the window for a given dm.
 */
#include "outputs/OutputLists.h"

#include "outputs/AchievementListWindow.h"
#include "outputs/BookListWindow.h"
#include "outputs/JournalPaperListWindow.h"
#include "outputs/LaterProjectListWindow.h"
#include "outputs/NewTechniqueListWindow.h"
#include "outputs/PatentListWindow.h"
#include "outputs/SciPaperListWindow.h"

// currentCategory is copied into each window, not moved, since all seven need a working callback.
OutputLists::OutputLists(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : m_sci(new SciPaperListWindow(connection, currentCategory, parent)),
      m_tjyqk(new JournalPaperListWindow(connection, currentCategory, parent)),
      m_zbcbzz(new BookListWindow(connection, currentCategory, parent)),
      m_sbjkt(new LaterProjectListWindow(connection, currentCategory, parent)),
      m_ktzl(new PatentListWindow(connection, currentCategory, parent)),
      m_ktcg(new AchievementListWindow(connection, currentCategory, parent)),
      m_ktcc(new NewTechniqueListWindow(connection, currentCategory, parent))
{}

// A window its parent has already destroyed leaves a null QPointer, and deleting null does
// nothing, so no window is freed twice.
OutputLists::~OutputLists()
{
    // The parent may have freed them already; QPointer knows.
    delete m_sci.data();
    delete m_tjyqk.data();
    delete m_zbcbzz.data();
    delete m_sbjkt.data();
    delete m_ktzl.data();
    delete m_ktcg.data();
    delete m_ktcc.data();
}

outputs::OutputListWindow *OutputLists::listFor(const QString &dm) const
{
    bool ok = false;
    const int code = dm.toInt(&ok);
    // Only the plain decimal form passes: "08" parses to 8 but prints back as "8", so it is
    // refused.
    if (!ok || dm != QString::number(code))
        return nullptr;
    switch (code) {
    case 1:
        return m_sci;
    case 2:
        return m_tjyqk;
    // Categories 3 to 6 share one window, so dm picks the window but is not handed to it.
    case 3:
    case 4:
    case 5:
    case 6:
        return m_zbcbzz;
    case 7:
        return m_sbjkt;
    case 8:
    case 9:
        return m_ktzl;
    case 10:
    case 11:
    case 12:
        return m_ktcg;
    case 13:
        return m_ktcc;
    default:
        return nullptr;
    }
}

QDialog *OutputLists::windowFor(const QString &dm) const
{
    return listFor(dm);
}

bool OutputLists::prepare(const QString &dm)
{
    outputs::OutputListWindow *w = listFor(dm);
    // An unknown dm gives false without any preparation being tried.
    return w && w->prepareOpening();
}

void OutputLists::exec(const QString &dm)
{
    if (outputs::OutputListWindow *w = listFor(dm))
        w->exec();
}

SciPaperListWindow *OutputLists::frm_ktcc_sci() const
{
    return m_sci;
}
JournalPaperListWindow *OutputLists::frm_ktcc_tjyqk() const
{
    return m_tjyqk;
}
BookListWindow *OutputLists::frm_ktcc_zbcbzz() const
{
    return m_zbcbzz;
}
LaterProjectListWindow *OutputLists::frm_ktcc_sbjkt() const
{
    return m_sbjkt;
}
PatentListWindow *OutputLists::frm_ktcc_ktzl() const
{
    return m_ktzl;
}
AchievementListWindow *OutputLists::frm_ktcc_ktcg() const
{
    return m_ktcg;
}
NewTechniqueListWindow *OutputLists::frm_ktcc() const
{
    return m_ktcc;
}
