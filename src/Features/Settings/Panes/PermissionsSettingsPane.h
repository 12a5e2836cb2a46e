#pragma once

#include "Features/Permissions/PermissionManager.h"
#include "Features/Settings/PermissionPresentation.h"

#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The Permissions page: each permission with its state and a button that asks for it or opens the
// desktop's settings for it, and a line that says whether voice input is ready and, if not, why.
// It holds no permission logic: the shell hands it a presentation and hears its buttons.
class PermissionsSettingsPane final : public QWidget
{
    Q_OBJECT
public:
    explicit PermissionsSettingsPane(QWidget* parent = nullptr);

    std::function<void(PermissionManager::Permission)> onPermissionAction;
    std::function<void()> onCheckAgain;

    // Stores and shows the presentation unless it equals the one shown.
    void update(const PermissionPresentation& presentation);
    const std::optional<PermissionPresentation>& currentPresentation() const { return presentation; }

private:
    void render();

    std::optional<PermissionPresentation> presentation;
    QLabel* summaryLabel;
    QMap<PermissionManager::Permission, QLabel*> statusLabels;
    QMap<PermissionManager::Permission, QLabel*> statusIcons;
    QMap<PermissionManager::Permission, QPushButton*> buttons;
    // What to do instead, for a permission whose settings the desktop cannot open.
    QMap<PermissionManager::Permission, QLabel*> hints;
};
