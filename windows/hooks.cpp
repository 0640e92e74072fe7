#include "hooks.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace zrnomat {

WindowHooks& Hooks()
{
    static WindowHooks hooks{
        [](QWidget* parent, const QString& message) {
            QMessageBox::critical(parent, QStringLiteral("Zrnomat"), message);
        },
        [] { QCoreApplication::quit(); },
    };
    return hooks;
}

}  // namespace zrnomat
