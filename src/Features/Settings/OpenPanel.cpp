#include "Features/Settings/OpenPanel.h"

#include <QFileDialog>

namespace {

class FileDialogOpenPanel final : public OpenPanel {
public:
    std::optional<QString> run(Kind kind, QWidget* parent) override
    {
        QFileDialog dialog(parent);
        dialog.setFileMode(kind == Kind::folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
        if (kind == Kind::folder)
            dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }
};

} // namespace

std::unique_ptr<OpenPanel> OpenPanel::make()
{
    return std::make_unique<FileDialogOpenPanel>();
}
