#include "core/common/errors.h"

#include "core/common/atomic_file.h"

#include <QUnhandledException>

namespace {
template <typename F> QString describe(const std::exception_ptr &error, F appText)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return appText(e);
    } catch (const QUnhandledException &e) {
        return describe(e.exception(), appText);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

QString errorMessage(const std::exception_ptr &error)
{
    return describe(error, [](const AppError &e) { return e.message(); });
}

QString errorTextForm(const std::exception_ptr &error)
{
    return describe(error, [](const AppError &e) { return e.textForm(); });
}

StaleFileError::StaleFileError(const QString &path)
    : StateError(
          QStringLiteral("%1 已被其他窗口或程序修改，本次更改没有保存。页面已重新读取，请确认后再操作一次。")
              .arg(displayPath(path)))
{}
