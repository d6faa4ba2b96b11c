/*
 * Builds the Logs page from three cards and keeps them in step with the gateway's log file. A
 * follower hands new lines to the preview block, and the lines held there feed the problem count,
 * the hint and the copied facts; file sizes come from disk at each refresh. Copying and exporting
 * read the folder's secrets on a worker, mask them in the text and then report through the message
 * bar. The page can be destroyed while these coroutines wait, so each checks a QPointer to it
 * before going on.
 */
#include "features/logs/logs_page.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/runtime/gateway_log.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/log_follower.h"
#include "core/runtime/log_report.h"
#include "features/logs/log_action_card.h"
#include "features/logs/log_preview_block.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_action.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/ui_helpers.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The hint lists three problems at most, the copied text five.
constexpr int shownProblems = 3;
constexpr int copiedProblems = 5;

// The locale is fixed to Chinese, so sizes read the same whatever the system's language. The
// traditional format counts in steps of 1024 with one decimal: 1536 bytes come out as 1.5 of the
// kilobyte unit.
QString sizeText(qint64 bytes)
{
    return QLocale(QLocale::Chinese, QLocale::China)
        .formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QStringList lastProblems(const QStringList &lines, int count)
{
    QStringList found;
    for (auto it = lines.crbegin(); it != lines.crend() && found.size() < count; ++it)
        if (log_report::isProblemLine(*it))
            found.prepend(it->trimmed());
    return found;
}

} // namespace

LogsPage::LogsPage(PageContext &context, RuntimeHandle &runtime, QWidget *parent)
    : QWidget(parent), m_context(context), m_runtime(runtime)
{
    setObjectName(QStringLiteral("pagelogs"));
    const ProjectPaths &paths = runtime.projectContextServiceProvider().paths();
    // Taken once: the follower, the facts, the folder button and the export all work on this same
    // path.
    m_logPath = paths.openClawLog();

    auto *column = new QWidget;
    auto *cards = cardColumnLayout(column);

    m_preview = new LogPreviewBlock;
    m_latest = new LogActionCard(
        {IconKind::Receipt, QStringLiteral("最新日志"),
         QStringLiteral("先看最新的几行关键输出，确认 OpenClaw 是正常运行，还是停在了哪一步。"),
         QStringLiteral("当前读取方式"), QStringLiteral("日志来源"), QStringLiteral("查看最新日志"),
         QStringLiteral("打开日志目录")},
        m_preview, column);
    m_latest->setObjectName(QStringLiteral("logsLatestCard"));

    // Has no text until _refreshFacts fills it, and goes into the problems card as its block. Log
    // lines can be long, hence the wrapping.
    m_hint = makeLabel(QString(), "bodyMedium", QStringLiteral("issueHint"));
    m_hint->setWordWrap(true);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problems = new LogActionCard(
        {IconKind::ErrorCircle, QStringLiteral("异常聚焦"),
         QStringLiteral("不是让你自己去日志里找错，而是先把最可能影响使用的问题单独拿出来。"),
         QStringLiteral("当前状态"), QStringLiteral("错误聚焦"), QStringLiteral("只看错误"),
         QStringLiteral("复制关键信息")},
        m_hint, column);
    m_problems->setObjectName(QStringLiteral("logsProblemsCard"));

    m_actions = new LogActionCard(
        {IconKind::Folder, QStringLiteral("常用日志操作"),
         QStringLiteral("查看目录、导出日志这些动作收在这里，遇到问题时方便把日志交给别人。"),
         QStringLiteral("日志目录"), QStringLiteral("较早的日志"), QStringLiteral("打开日志目录"),
         QStringLiteral("导出最新日志")},
        nullptr, column);
    m_actions->setObjectName(QStringLiteral("logsActionsCard"));

    cards->addWidget(m_latest);
    cards->addWidget(m_problems);
    cards->addWidget(m_actions);
    cards->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageContentLayout(column, PageContentWidth::wide));

    connect(m_latest->primaryButton(), &QPushButton::clicked, m_preview, &LogPreviewBlock::showLatest);
    connect(m_latest->secondaryButton(), &QPushButton::clicked, this, &LogsPage::_openLogFolder);
    // The filter's state lives in the preview alone. The button's caption and the second fact are
    // derived from it, so they must be refreshed after each toggle.
    connect(m_problems->primaryButton(), &QPushButton::clicked, this, [this] {
        m_preview->setProblemsOnly(!m_preview->problemsOnly());
        _refreshFacts();
    });
    // The returned task is dropped here. A QCoro task starts at once and runs on without its
    // handle, and its frame belongs to the member function, not to this lambda.
    connect(m_problems->secondaryButton(), &QPushButton::clicked, this, [this] { _copyKeyInformation(); });
    connect(m_actions->primaryButton(), &QPushButton::clicked, this, &LogsPage::_openLogFolder);
    connect(m_actions->secondaryButton(), &QPushButton::clicked, this, [this] { _exportLog(); });

    m_follower = new LogFollower(m_logPath, this);
    m_follower->setObjectName(QStringLiteral("logFollower"));
    // Connected before start(), so no line read early is missed. The lines are appended first
    // because _refreshFacts counts what the preview holds.
    connect(m_follower, &LogFollower::linesRead, this, [this](const QStringList &lines, bool restarted) {
        m_preview->append(lines, restarted);
        _refreshFacts();
    });
    m_follower->start();
    runtime.runtimeStatusProvider().ensure();
    // Fills the cards once by hand: without a log file there may be no lines to trigger a refresh.
    _refreshFacts();
}

// Recomputes every fact from the disk and the preview and caches nothing, so it can be called at
// any time once the cards and the preview exist. It scans the held lines on each call, which the
// preview's limit of 5000 keeps bounded.
void LogsPage::_refreshFacts()
{
    const QFileInfo log(m_logPath);
    m_latest->setFacts(QStringLiteral("实时跟随 ") + displayPath(m_logPath),
                       log.exists() ? QStringLiteral("OpenClaw 网关输出 · ") + sizeText(log.size())
                                    : QStringLiteral("还没有日志文件"));

    const QStringList &lines = m_preview->lines();
    // Counts over all held lines, also those the search or the filter hides. With 200 lines held
    // and 4 problems among them, the fact names 200 and 4.
    const qsizetype count = std::count_if(lines.cbegin(), lines.cend(), log_report::isProblemLine);
    const QStringList recent = lastProblems(lines, shownProblems);
    m_problems->setFacts(
        count > 0 ? QStringLiteral("最近 %1 行里有 %2 条错误或警告").arg(lines.size()).arg(count)
                  : QStringLiteral("最近的日志里没有错误或警告"),
        m_preview->problemsOnly() ? QStringLiteral("只显示错误和警告") : QStringLiteral("显示全部日志"));
    // The caption names what a click will do, while the fact above names what is shown now.
    m_problems->primaryButton()->setText(m_preview->problemsOnly() ? QStringLiteral("显示全部")
                                                                   : QStringLiteral("只看错误"));
    m_hint->setText(recent.isEmpty() ? QStringLiteral("最近的日志里没有错误或警告。")
                                     : QStringLiteral("最近的问题：\n") + recent.join(QLatin1Char('\n')));

    const QFileInfo older(gateway_log::olderGeneration(m_logPath));
    m_actions->setFacts(displayPath(QFileInfo(m_logPath).absolutePath()),
                        older.exists() ? displayPath(older.absoluteFilePath()) + QStringLiteral(" · ") +
                                             sizeText(older.size())
                                       : QStringLiteral("无"));
}

// The folder is ensured before it is opened, since the page also works before any log was written.
void LogsPage::_openLogFolder()
{
    const QString folder = QFileInfo(m_logPath).absolutePath();
    tryAction(m_context.messages, [this, folder] {
        ensureDirectory(folder);
        m_runtime.platform().openUrl(QUrl::fromLocalFile(folder).toString());
    });
}

// Besides returning the text it stores the redaction note and the unreadable flag, which
// _copyKeyInformation reads once this has finished. The result is empty when the page was
// destroyed during the wait.
QCoro::Task<QString> LogsPage::keyInformation()
{
    QPointer<LogsPage> self(this);
    // A copy, captured by value below, so the worker does not reach into the page.
    const ProjectPaths paths = m_runtime.projectContextServiceProvider().paths();
    const auto readSecrets = [paths] { return log_report::secretsOfFolder(paths); };
    const log_report::FolderSecrets found = co_await onWorker(readSecrets);
    const QStringList &secrets = found.secrets;
    if (!self)
        co_return QString();
    m_redactionNote = log_report::redactionNote(found);
    m_mayHoldSecrets = !found.unreadable.isEmpty();
    // Uses whatever status is held at this moment, or the not-yet-read one, instead of waiting for
    // a fresh read.
    const RuntimeStatus status =
        m_runtime.runtimeStatusProvider().valueOrNull().value_or(RuntimeStatus::notYetRead());
    const QFileInfo log(m_logPath);
    QStringList text;
    text << QStringLiteral("砚溪助手 ") + QCoreApplication::applicationVersion();
    text << QStringLiteral("OpenClaw ") +
                (status.version.isEmpty() ? QStringLiteral("未安装") : status.version);
    text << QStringLiteral("网关状态：") +
                (status.statusText.isEmpty() ? QStringLiteral("未知") : status.statusText);
    text << QStringLiteral("端口：") + QString::number(m_runtime.gatewayPort());
    text << QStringLiteral("日志：") + displayPath(m_logPath) +
                (log.exists() ? QStringLiteral("（%1）").arg(sizeText(log.size()))
                              : QStringLiteral("（无）"));
    text << QStringLiteral("时间：") + QDateTime::currentDateTime().toString(Qt::ISODate);
    const QStringList problems = lastProblems(m_preview->lines(), copiedProblems);
    if (problems.isEmpty())
        text << QStringLiteral("最近的错误：无");
    else
        text << QStringLiteral("最近的错误：") << problems;
    // Masks the joined text as the last step, so the log lines, the path and the status all pass
    // through it.
    co_return log_report::redact(text.join(QLatin1Char('\n')), secrets);
}

// An empty text from a destroyed page never reaches the clipboard, as the check on `self` ends the
// coroutine first. The message that invites pasting is used only when all sources of secrets could
// be read; otherwise the note is shown.
QCoro::Task<> LogsPage::_copyKeyInformation()
{
    QPointer<LogsPage> self(this);
    const QString info = co_await keyInformation();
    if (!self)
        co_return;
    QGuiApplication::clipboard()->setText(info);
    m_context.messages.showMessage(
        m_mayHoldSecrets ? QStringLiteral("关键信息已复制。") + m_redactionNote + QStringLiteral("。")
                         : QStringLiteral("关键信息已复制，可以直接粘贴给需要帮忙的人。"));
}

QCoro::Task<> LogsPage::_exportLog()
{
    QPointer<LogsPage> self(this);
    const QString title = QStringLiteral("导出最新日志");
    // The time stamp keeps exports apart and sorts them by age: one made at 14:05:09 ends in
    // -140509.log.
    const QString suggested =
        QDir(QDir::homePath())
            .filePath(QStringLiteral("openclaw-%1.log")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // A chooser set in the context takes the dialog's place. The dialog runs its own event loop,
    // in which the page can be destroyed, so `self` is checked right after; an empty target means
    // the user cancelled.
    const QString target = m_context.chooseSaveFile
                               ? m_context.chooseSaveFile(title, suggested)
                               : QFileDialog::getSaveFileName(m_context.overlayHost, title, suggested,
                                                              QStringLiteral("日志文件 (*.log *.txt)"));
    if (!self || target.isEmpty())
        co_return;
    MessageBar &messages = m_context.messages;
    // The log as text: without the colour sequences the gateway writes for a terminal, and, as the card
    // invites handing it to others, without any key or token (the same masking as the copied facts); only
    // its owner may read the file.
    const ProjectPaths paths = m_runtime.projectContextServiceProvider().paths();
    // Runs on the worker with copies only. Errors leave it as exceptions and surface at the
    // co_await below.
    const auto write = [source = m_logPath, target, paths]() -> QString {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            throw FileSystemError(
                QStringLiteral("无法读取 %1：%2").arg(displayPath(source), file.errorString()), source);
        // Reads the file itself, not the preview, so the export also has older lines and the full
        // length of those the preview cut.
        const QByteArray bytes = file.readAll();
        const log_report::FolderSecrets found = log_report::secretsOfFolder(paths);
        // Colour sequences go first: one in the middle of a secret would split it and hide it from
        // the masking.
        const QString text = log_report::redact(withoutAnsi(QString::fromUtf8(bytes)), found.secrets);
        // Comes after reading and masking, so a failure in either leaves an existing target as it
        // was.
        writeFileAtomically(target, text.toUtf8(), FileAccess::OwnerOnly);
        return log_report::redactionNote(found);
    };
    QString note;
    try {
        note = co_await onWorker(write);
    } catch (...) {
        if (self)
            messages.showMessage(errorMessage(std::current_exception()));
        co_return;
    }
    if (self)
        messages.showMessage(QStringLiteral("日志已导出到 ") + QDir::toNativeSeparators(target) +
                             QStringLiteral("（") + note + QStringLiteral("）"));
}
