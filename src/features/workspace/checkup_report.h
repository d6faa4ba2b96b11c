#pragma once

#include "core/runtime/doctor_check.h"

#include <QWidget>
#include <functional>

// What the runtime's doctor found, for the 体检 drawer: a summary line, then the findings grouped by how
// serious they are, each with its title and next step in the user's words and the runtime's own text
// under 详情. With findings and `repair`, a 一键修复 button that calls it.
class CheckupReport : public QWidget
{
    Q_OBJECT
public:
    explicit CheckupReport(const DoctorReport &report, std::function<void()> repair = {},
                           QWidget *parent = nullptr);
};
