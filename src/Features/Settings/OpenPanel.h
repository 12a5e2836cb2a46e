#pragma once

#include <QString>

#include <memory>
#include <optional>

class QWidget;

// A modal dialog in which the user picks one existing folder or one existing file. Pages hold it
// through this interface so that tests can answer in the user's place.
class OpenPanel {
public:
    enum class Kind { folder, file };

    // The desktop's file dialog.
    static std::unique_ptr<OpenPanel> make();
    virtual ~OpenPanel() = default;

    // The chosen path, or absent when the user cancelled. Returns once the dialog has closed.
    virtual std::optional<QString> run(Kind kind, QWidget* parent) = 0;
};
