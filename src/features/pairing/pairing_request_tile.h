#pragma once

#include "core/channels/telegram_pairing_service.h"

#include <QAbstractButton>

class QLabel;

// One pending request in the queue: a badge with the code's first character ("?" without a code), the
// code, and the user id. Drawn in the highlight colours when selected.
class PairingRequestTile : public QAbstractButton
{
    Q_OBJECT
public:
    PairingRequestTile(const PairingRequest &request, bool selected, QWidget *parent = nullptr);
    const PairingRequest &request() const { return m_request; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QString badgeText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PairingRequest m_request;
    bool m_selected;
    QLabel *m_badge;
};
