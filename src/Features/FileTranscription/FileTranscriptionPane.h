#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class FileDropView;
class FileMediaPreviewView;
class FileTranscriptionService;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The Transcribe File page: the speech service files use, the drop area and the chosen file's
// preview, the progress of the transcription with Cancel and Retry, the result with Copy and View
// History, the doubtful passages to tick before saving, and the sheet of recognition settings. It
// does no work itself: it calls the shared service and draws the service's state after every change.
class FileTranscriptionPane final : public QWidget {
public:
    explicit FileTranscriptionPane(FileTranscriptionService& service, QWidget* parent = nullptr);
    ~FileTranscriptionPane() override;

    // Shows the settings window's Speech page.
    std::function<void()> onSpeechSettings;
    // Shows the settings window's History page.
    std::function<void()> onHistory;

    // Actions of the buttons and the drop area.
    void chooseFile();
    // Hands chosen or dropped files to the service, unless a job is busy.
    void selectFiles(const QList<QUrl>& urls);
    void cancelTranscription();
    void retryTranscription();
    void copyResult();
    void saveHistory();
    void showHistory();
    void showRecognitionSettings();
    void closeRecognitionSettings();
    void openSpeechSettingsFromSheet();
    void changeOptions();
    void toggleReview(QCheckBox* sender);

    // Draws the whole state of the service.
    void refresh();

    // The time of a passage in the review list: whole minutes (not wrapped at 60) and seconds.
    static QString reviewTime(double seconds);
    // The details line of a chosen file.
    static QString details(const QString& extension, double duration, qint64 size, int audioTracks, int trackIndex);

    FileDropView& dropView() const { return *drop; }
    FileMediaPreviewView& previewView() const { return *preview; }
    QLabel& dropPromptLabel() const { return *dropPrompt; }
    QLabel& dropDetailsLabel() const { return *dropDetails; }
    QLabel& dropHintLabel() const { return *dropHint; }
    QLabel& serviceText() const { return *serviceLabel; }
    QLabel& selectedServiceText() const { return *selectedServiceLabel; }
    QLabel& languageText() const { return *languageNote; }
    QLabel& limitsText() const { return *limitsLabel; }
    QLabel& recognitionText() const { return *recognitionNote; }
    QLabel& statusText() const { return *status; }
    QLabel& errorText() const { return *errorLabel; }
    QLabel& feedbackText() const { return *feedback; }
    QLabel& resultNoticeText() const { return *resultNotice; }
    QComboBox& profileChoice() const { return *profile; }
    QCheckBox& accurateGroqBox() const { return *accurateGroq; }
    QProgressBar& progressBar() const { return *progress; }
    QPlainTextEdit& resultText() const { return *resultView; }
    QWidget& resultArea() const { return *resultSection; }
    QWidget& reviewArea() const { return *reviewSection; }
    QWidget& reviewRows() const { return *reviewList; }
    QPushButton& chooseButton() const { return *choose; }
    QPushButton& configureButton() const { return *configure; }
    QPushButton& retryButton() const { return *retry; }
    QPushButton& cancelButton() const { return *cancel; }
    QPushButton& copyButton() const { return *copy; }
    QPushButton& retrySaveButton() const { return *retrySave; }
    QPushButton& saveReviewedButton() const { return *saveReviewed; }
    QPushButton& historyButton() const { return *viewHistory; }
    int dropHeight() const;
    QDialog* sheet() const { return settingsSheet; }
    QFileDialog* fileChooser() const { return chooser; }
    QMessageBox* optionQuestion() const { return question; }
    const QList<QUuid>& displayedReviewIDs() const { return displayedReviews; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* makeButton(const QString& title, const QString& symbol, void (FileTranscriptionPane::*action)());
    QWidget* buildServiceCard();
    QWidget* buildDropArea();
    QWidget* buildProgressColumn();
    QWidget* buildResultSection();
    QWidget* buildReviewSection();
    void refreshReviewList();
    void applyOptions(const std::optional<QString>& profileID, bool accurate);
    void sheetEnded(int code);
    void startAutomatically();
    void tintSymbols();
    void colourResult();

    FileTranscriptionService& service;
    FileDropView* drop;
    FileMediaPreviewView* preview;
    QLabel* dropIcon;
    QPointer<QWidget> observedWindow;
    QLabel* serviceLabel;
    QLabel* selectedServiceLabel;
    QLabel* languageNote;
    QLabel* limitsLabel;
    QLabel* recognitionNote;
    QLabel* dropPrompt;
    QLabel* dropDetails;
    QLabel* dropHint;
    QComboBox* profile;
    QCheckBox* accurateGroq;
    QWidget* reviewList;
    QVBoxLayout* reviewLayout;
    QWidget* reviewSection = nullptr;
    QList<std::optional<QString>> profileIDs;
    QList<QUuid> displayedReviews;
    bool autoStartAfterSelection = false;
    QLabel* status;
    QLabel* errorLabel;
    QProgressBar* progress;
    QPlainTextEdit* resultView;
    QLabel* feedback;
    QLabel* resultNotice;
    QWidget* resultSection = nullptr;
    QPointer<QDialog> settingsSheet;
    QPointer<QFileDialog> chooser;
    QPointer<QMessageBox> question;
    // Keeps the sheet's controls while no sheet shows them.
    QWidget* sheetParts;
    QPushButton* choose = nullptr;
    QPushButton* configure = nullptr;
    QPushButton* retry = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* copy = nullptr;
    QPushButton* retrySave = nullptr;
    QPushButton* saveReviewed = nullptr;
    QPushButton* viewHistory = nullptr;
    // Buttons and their symbols, tinted again when the palette changes.
    QList<std::pair<QPointer<QPushButton>, QString>> symbols;
    bool hasFile = false;
};
