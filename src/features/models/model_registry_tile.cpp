/*
 * Builds the tile of one registered model and keeps its test state current. The constructor fixes
 * the title, the default and fallback chips, the meta lines and the buttons from its arguments.
 * Later changes come through showTest, which rewrites the readiness chip, the test button and the
 * test line in place. Clicks leave as signals that carry no ref, so the receiver has to know which
 * model the tile stands for.
 */
#include "features/models/model_registry_tile.h"

#include "core/config/models/model_catalog.h"
#include "features/models/preview_chip.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>

ModelRegistryTile::ModelRegistryTile(const RegisteredModelConfig &model, bool isDefault, bool isFallback,
                                     bool ready, QWidget *parent)
    : CardBox(parent), m_ref(model.modelRef()), m_ready(ready)
{
    setObjectName(QStringLiteral("modelTile"));
    body()->setContentsMargins(4, 4, 4, 4);
    body()->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(makeLabel(displayModel(model), "titleMedium", QStringLiteral("modelTileTitle"), this),
                      1);
    // The stretch of 1 on the title takes the spare width and pushes the chips to the far end of
    // the header.
    m_chips = new QWidget(this);
    auto *chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    if (isDefault)
        chips->addWidget(new PreviewChip(QStringLiteral("默认"), m_chips));
    if (isFallback)
        chips->addWidget(new PreviewChip(QStringLiteral("回退"), m_chips));
    // Made for ready and unready models alike, since showTest rewrites its text through
    // m_readyChip.
    m_readyChip = new PreviewChip(ready ? QStringLiteral("已就绪") : QStringLiteral("未就绪"), m_chips);
    chips->addWidget(m_readyChip);
    header->addWidget(m_chips);
    body()->addLayout(header);
    const auto meta = [this](const QString &label, const QString &value, const QString &name) {
        body()->addWidget(makeLabel(label + QStringLiteral("：") + value, "bodyMedium", name, this));
    };
    meta(QStringLiteral("服务提供方"), ModelCatalog::providerById(model.provider).label,
         QStringLiteral("metaProvider"));
    meta(QStringLiteral("认证状态"), ModelCatalog::authChoiceById(model.provider, model.authChoice).label,
         QStringLiteral("metaAuth"));
    m_testLine = makeLabel(QString(), "bodyMedium", QStringLiteral("modelTestLine"), this);
    m_testLine->setWordWrap(true);
    m_testLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_testLine->hide();
    body()->addWidget(m_testLine);
    auto *buttons = new QWidget(this);
    auto *flow = new FlowLayout(buttons, 10);
    QPushButton *edit = makeButton(QStringLiteral("编辑"), true, QStringLiteral("tileEdit"), buttons);
    m_test = makeButton(QStringLiteral("测试"), false, QStringLiteral("tileTest"), buttons);
    m_test->setToolTip(QStringLiteral("通过 OpenClaw 向这个模型发送一句话，看它能否正常回复"));
    QPushButton *makeDefault =
        makeButton(QStringLiteral("设为默认"), false, QStringLiteral("tileDefault"), buttons);
    // One signal serves both directions; the label alone tells which way the click will go, and
    // the receiver toggles.
    QPushButton *fallback = makeButton(isFallback ? QStringLiteral("移出回退") : QStringLiteral("加入回退"),
                                       false, QStringLiteral("tileFallback"), buttons);
    QPushButton *remove = makeButton(QStringLiteral("删除"), false, QStringLiteral("tileDelete"), buttons);
    makeDefault->setEnabled(!isDefault);
    connect(edit, &QPushButton::clicked, this, &ModelRegistryTile::editRequested);
    connect(m_test, &QPushButton::clicked, this, &ModelRegistryTile::testRequested);
    connect(makeDefault, &QPushButton::clicked, this, &ModelRegistryTile::makeDefaultRequested);
    connect(fallback, &QPushButton::clicked, this, &ModelRegistryTile::fallbackRequested);
    connect(remove, &QPushButton::clicked, this, &ModelRegistryTile::deleteRequested);
    for (QPushButton *button : {edit, m_test, makeDefault, fallback, remove}) {
        // The captions are the same on all tiles, so the ref is appended to tell them apart for a
        // screen reader: the edit button becomes "编辑", a space and the ref.
        button->setAccessibleName(button->text() + QLatin1Char(' ') + m_ref);
        flow->addWidget(button);
    }
    body()->addWidget(buttons);
}

QStringList ModelRegistryTile::chips() const
{
    // The texts come in layout order: a default model that is ready gives "默认", "已就绪".
    return chipTexts(m_chips);
}

void ModelRegistryTile::showTest(const std::optional<ModelCheckService::Status> &status)
{
    // An empty status counts as not running; the short circuit keeps it from being dereferenced.
    const bool running = status && status->running;
    m_test->setEnabled(!running);
    m_test->setText(running ? QStringLiteral("测试中…") : QStringLiteral("测试"));
    // A finished test says more than the filled-in fields: a key the provider refuses is not ready.
    const bool tested = status && !running && status->result;
    // Without a finished test the chip falls back to the readiness given to the constructor. That
    // also holds while a repeated test runs, even if the status still carries an earlier result.
    m_readyChip->setText(!tested ? (m_ready ? QStringLiteral("已就绪") : QStringLiteral("未就绪"))
                         : status->result->passed() ? QStringLiteral("测试通过")
                                                    : QStringLiteral("测试未通过"));
    // A status that is neither running nor holds a result is treated like no status at all.
    if (!status || (!running && !status->result)) {
        m_testLine->hide();
        return;
    }
    if (running) {
        setTextStyle(m_testLine, "bodyMedium");
        // Without a gateway the turn starts the runtime first: the wait is said with its reason.
        using Route = ModelCheckService::Status::Route;
        m_testLine->setText(
            status->route == Route::Embedded
                ? QStringLiteral("OpenClaw 未运行，本次测试需要十几秒（较忙的电脑上可能更久）…")
            : status->route == Route::EmbeddedNewKey
                ? QStringLiteral("运行中的 OpenClaw 还在用原来的 API Key，本次测试不经过它，需要十几秒…")
                : QStringLiteral("正在通过 OpenClaw 测试这个模型…"));
    } else {
        // The early return above guarantees a result here, so it can be read without another
        // check.
        setTextStyle(m_testLine, status->result->passed() ? "success" : "error");
        m_testLine->setText(status->result->message());
    }
    m_testLine->setAccessibleName(m_testLine->text());
    m_testLine->show();
}
