#include "Features/FileTranscription/FileTranscriptionPane.h"

#include "Features/FileTranscription/BinaryByteCount.h"
#include "Features/FileTranscription/FileDropView.h"
#include "Features/FileTranscription/FileMediaPreviewView.h"
#include "Features/FileTranscription/FileTranscriptionLimits.h"
#include "Features/FileTranscription/FileTranscriptionService.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/SettingsUI.h"
#include "Features/Speech/SpeechConfigurationStore.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString formatsLine = QStringLiteral("MP3 · WAV · M4A · FLAC · MP4 · MOV · M4V");
constexpr int emptyDropHeight = 220;
constexpr int fileDropHeight = 170;

// One line of text, shortened in the middle when it does not fit: a file's name keeps its start and
// its extension. The whole text stays the label's text.
class MiddleElidedLabel final : public QLabel {
public:
    MiddleElidedLabel()
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(line()), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), int(alignment()),
                         fontMetrics().elidedText(line(), Qt::ElideMiddle, contentsRect().width()));
    }

private:
    // Line breaks in a name are drawn as spaces to keep it on one line.
    QString line() const
    {
        QString one = text();
        one.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        return one;
    }
};

QWidget* flexibleSpacer()
{
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

QWidget* row(const QList<QWidget*>& views, int spacing = 8)
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* view : views)
        layout->addWidget(view);
    return holder;
}

QString serviceName(const SpeechConfiguration& configuration)
{
    // The system recogniser's built-in names are interface texts.
    return SpeechConfiguration::usesAppleSpeech(configuration.provider) ? L10n::string(configuration.name)
                                                                        : configuration.name;
}

void setTextColor(QLabel* label, const PanelTheme::Color& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.resolved(label->palette()));
    label->setPalette(palette);
}

} // namespace

FileTranscriptionPane::FileTranscriptionPane(FileTranscriptionService& service, QWidget* parent)
    : QWidget(parent)
    , service(service)
    , drop(new FileDropView)
    , preview(new FileMediaPreviewView)
    , dropIcon(new QLabel)
    , serviceLabel(SettingsUI::note(QString()))
    , selectedServiceLabel(SettingsUI::note(QString()))
    , languageNote(SettingsUI::note(QString()))
    , limitsLabel(SettingsUI::note(QString()))
    , recognitionNote(SettingsUI::note(QStringLiteral("System Speech is intended for spoken dictation. Singing with "
                                                      "music can produce missing or incorrect words. Video subtitles "
                                                      "are not extracted.")))
    , dropPrompt(new MiddleElidedLabel)
    , dropDetails(SettingsUI::note(QString()))
    , dropHint(SettingsUI::note(QStringLiteral("Transcription starts automatically after the file is checked.")))
    , profile(new QComboBox)
    , accurateGroq(new QCheckBox(L10n::string(QStringLiteral("Use Whisper large-v3 for accuracy"))))
    , reviewList(new QWidget)
    , reviewLayout(new QVBoxLayout(reviewList))
    , status(SettingsUI::note(QString()))
    , errorLabel(SettingsUI::note(QString()))
    , progress(new QProgressBar)
    , resultView(new QPlainTextEdit)
    , feedback(SettingsUI::note(QString()))
    , resultNotice(SettingsUI::note(QStringLiteral(
          "Completed segments only · The full file has not finished and is not saved to history.")))
    , sheetParts(new QWidget(this))
{
    // The formats line is the same in every language.
    dropDetails->setText(formatsLine);
    dropPrompt->setText(L10n::string(QStringLiteral("Drop an audio or video file here")));
    sheetParts->hide();
    for (QWidget* part : {static_cast<QWidget*>(profile), static_cast<QWidget*>(accurateGroq),
                          static_cast<QWidget*>(selectedServiceLabel), static_cast<QWidget*>(languageNote),
                          static_cast<QWidget*>(limitsLabel), static_cast<QWidget*>(recognitionNote)})
        part->setParent(sheetParts);
    profile->setObjectName(QStringLiteral("profile"));
    accurateGroq->setObjectName(QStringLiteral("accurateGroq"));

    choose = makeButton(QStringLiteral("Choose File…"), QStringLiteral("folder"), &FileTranscriptionPane::chooseFile);
    configure = makeButton(QStringLiteral("Recognition Settings…"), QStringLiteral("slider.horizontal.3"),
                           &FileTranscriptionPane::showRecognitionSettings);
    retry = makeButton(QStringLiteral("Retry Failed Segment"), QStringLiteral("arrow.clockwise"),
                       &FileTranscriptionPane::retryTranscription);
    cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("xmark.circle"), &FileTranscriptionPane::cancelTranscription);
    copy = makeButton(QStringLiteral("Copy Result"), QStringLiteral("doc.on.doc"), &FileTranscriptionPane::copyResult);
    retrySave = makeButton(QStringLiteral("Retry Saving History"), QStringLiteral("arrow.clockwise"),
                           &FileTranscriptionPane::saveHistory);
    saveReviewed = makeButton(QStringLiteral("Save Reviewed Result"), QStringLiteral("square.and.arrow.down"),
                              &FileTranscriptionPane::saveHistory);

    QScrollArea* page = SettingsUI::page(
        QStringLiteral("Transcribe File"),
        QStringLiteral("Turn a local audio or video file into text using your saved speech service."),
        {buildServiceCard(), buildDropArea(), preview, buildProgressColumn(), buildResultSection(), buildReviewSection()});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    connect(profile, &QComboBox::activated, this, &FileTranscriptionPane::changeOptions);
    connect(accurateGroq, &QCheckBox::clicked, this, &FileTranscriptionPane::changeOptions);
    drop->onChoose = [pane = QPointer(this)] {
        if (pane)
            pane->chooseFile();
    };
    drop->onFiles = [pane = QPointer(this)](const QList<QUrl>& urls) {
        if (pane)
            pane->selectFiles(urls);
    };
    service.onChange = [pane = QPointer(this)] {
        if (pane)
            pane->refresh();
    };
    refresh();
}

FileTranscriptionPane::~FileTranscriptionPane()
{
    if (observedWindow)
        observedWindow->removeEventFilter(this);
    if (question)
        delete question;
    if (settingsSheet)
        delete settingsSheet;
}

QPushButton* FileTranscriptionPane::makeButton(const QString& title, const QString& symbol,
                                               void (FileTranscriptionPane::*action)())
{
    auto* button = new QPushButton(L10n::string(title));
    button->setIconSize(QSize(12, 12));
    symbols.append({button, symbol});
    connect(button, &QPushButton::clicked, this, action);
    button->setIcon(SettingsUI::symbol(symbol, palette().color(QPalette::ButtonText), 12));
    return button;
}

QWidget* FileTranscriptionPane::buildServiceCard()
{
    auto* card = new SurfaceView;
    card->setRadius(10);
    card->setFill(PanelTheme::controlBackground());
    card->setBorder(PanelTheme::separator());

    auto* icon = new QLabel;
    icon->setPixmap(SettingsUI::symbol(QStringLiteral("waveform"),
                                       PanelTheme::secondaryLabel().resolved(palette()), 13).pixmap(13, 13));
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QLabel* heading = SettingsUI::label(L10n::string(QStringLiteral("Recognition Service")), 13, QFont::DemiBold);
    heading->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    QWidget* header = row({icon, heading}, 6);
    header->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    QFont font = serviceLabel->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    serviceLabel->setFont(font);
    serviceLabel->setForegroundRole(QPalette::WindowText);
    serviceLabel->setWordWrap(false);
    serviceLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->setSpacing(14);
    layout->addWidget(header, 0, Qt::AlignVCenter);
    layout->addWidget(serviceLabel, 1, Qt::AlignVCenter);
    layout->addWidget(configure, 0, Qt::AlignVCenter);
    card->setMinimumHeight(34 + 24);
    return card;
}

QWidget* FileTranscriptionPane::buildDropArea()
{
    drop->setFixedHeight(emptyDropHeight);

    dropIcon->setFixedSize(48, 48);
    dropIcon->setAlignment(Qt::AlignCenter);

    dropPrompt->setFont(PanelTheme::systemFont(17, QFont::DemiBold));
    for (QLabel* line : {dropPrompt, dropDetails, dropHint})
        line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    auto* text = new QWidget;
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(5);
    textLayout->addWidget(dropPrompt);
    textLayout->addWidget(dropDetails);
    textLayout->addWidget(dropHint);

    auto* stack = new QWidget;
    stack->setMaximumWidth(620);
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(9);
    stackLayout->addWidget(dropIcon, 0, Qt::AlignHCenter);
    stackLayout->addWidget(text);
    stackLayout->addWidget(choose, 0, Qt::AlignHCenter);

    // Up to 620 wide and centred: the stack's large stretch takes the room before the margins do.
    auto* outer = new QHBoxLayout(drop);
    outer->setContentsMargins(28, 0, 28, 0);
    outer->setSpacing(0);
    outer->addStretch(1);
    outer->addWidget(stack, 1000, Qt::AlignVCenter);
    outer->addStretch(1);
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return drop;
}

QWidget* FileTranscriptionPane::buildProgressColumn()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(row({retry, cancel, flexibleSpacer()}));
    layout->addWidget(status);
    progress->setTextVisible(false);
    progress->setRange(0, 1000);
    progress->setFixedHeight(8);
    layout->addWidget(progress);
    setTextColor(errorLabel, PanelTheme::systemRed());
    errorLabel->setForegroundRole(QPalette::WindowText);
    layout->addWidget(errorLabel);
    return column;
}

QWidget* FileTranscriptionPane::buildResultSection()
{
    resultView->setReadOnly(true);
    resultView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    resultView->setFixedHeight(200);
    resultView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    resultView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultView->setAccessibleName(L10n::string(QStringLiteral("Transcription Result")));
    resultView->document()->setDocumentMargin(10);
    QFont font = resultView->font();
    font.setPixelSize(14);
    resultView->setFont(font);

    viewHistory = makeButton(QStringLiteral("View History"), QStringLiteral("clock.arrow.circlepath"),
                             &FileTranscriptionPane::showHistory);
    feedback->hide();
    resultSection = SettingsUI::section(QStringLiteral("Transcription Result"),
                                        {resultNotice, resultView, row({copy, viewHistory, retrySave, flexibleSpacer()}),
                                         feedback});
    return resultSection;
}

QWidget* FileTranscriptionPane::buildReviewSection()
{
    reviewLayout->setContentsMargins(0, 0, 0, 0);
    reviewLayout->setSpacing(10);
    reviewSection = SettingsUI::section(
        QStringLiteral("Passages to Review"),
        {SettingsUI::note(QStringLiteral("These passages may contain errors or words generated during music. They are "
                                         "excluded from the result until you select them. Review the original text "
                                         "and times before saving.")),
         reviewList, row({saveReviewed, flexibleSpacer()})});
    return reviewSection;
}

int FileTranscriptionPane::dropHeight() const
{
    return drop->maximumHeight();
}

// MARK: - Actions

void FileTranscriptionPane::chooseFile()
{
    if (FileTranscribing::isBusy(service.phase()) || !isVisible() || chooser)
        return;
    preview->pause();
    QStringList patterns;
    for (const QString& extension : FileTranscriptionLimits::extensions)
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    auto* dialog = new QFileDialog(window(), L10n::string(QStringLiteral("Choose an audio or video file")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, L10n::string(QStringLiteral("Choose File")));
    dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    chooser = dialog;
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int code) {
        if (code == QDialog::Accepted)
            selectFiles(dialog->selectedUrls());
    });
    dialog->open();
}

void FileTranscriptionPane::selectFiles(const QList<QUrl>& urls)
{
    if (FileTranscribing::isBusy(service.phase()))
        return;
    autoStartAfterSelection = true;
    feedback->clear();
    feedback->hide();
    service.select(urls);
}

void FileTranscriptionPane::cancelTranscription()
{
    service.cancel();
    // With nothing left to cancel the service announces no change: the button must not stay.
    refresh();
}

void FileTranscriptionPane::retryTranscription()
{
    feedback->hide();
    service.start();
}

void FileTranscriptionPane::copyResult()
{
    if (service.result().isEmpty())
        return;
    auto* data = new QMimeData;
    data->setText(service.result());
    QGuiApplication::clipboard()->setMimeData(data);
    feedback->setText(L10n::string(QStringLiteral("Copied")));
    feedback->show();
}

void FileTranscriptionPane::saveHistory()
{
    service.saveHistory();
}

void FileTranscriptionPane::showHistory()
{
    if (onHistory)
        onHistory();
}

void FileTranscriptionPane::showRecognitionSettings()
{
    if (settingsSheet || !isVisible())
        return;
    auto* sheet = new QDialog(window());
    sheet->setWindowTitle(L10n::string(QStringLiteral("Recognition Settings")));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->resize(560, 430);
    auto* stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(12);
    stack->addWidget(SettingsUI::form({{QStringLiteral("File service"), profile}}));
    for (QWidget* part : {static_cast<QWidget*>(accurateGroq), static_cast<QWidget*>(selectedServiceLabel),
                          static_cast<QWidget*>(languageNote), static_cast<QWidget*>(limitsLabel),
                          static_cast<QWidget*>(recognitionNote)})
        stack->addWidget(part);
    stack->addWidget(SettingsUI::note(QStringLiteral("File choices reuse saved credentials and do not change "
                                                     "hold-to-record settings. Cloud services receive audio only "
                                                     "when transcription starts.")));
    stack->addWidget(SettingsUI::note(QStringLiteral("Long files are transcribed in segments, preferably split at "
                                                     "pauses. Video contributes audio only. Cloud requests may incur "
                                                     "per-segment charges.")));
    stack->addStretch(1);
    auto* speechSettings = new QPushButton(
        SettingsUI::symbol(QStringLiteral("waveform"), palette().color(QPalette::ButtonText), 12),
        L10n::string(QStringLiteral("Speech Settings…")));
    speechSettings->setObjectName(QStringLiteral("speechSettings"));
    speechSettings->setAutoDefault(false);
    connect(speechSettings, &QPushButton::clicked, this, &FileTranscriptionPane::openSpeechSettingsFromSheet);
    auto* done = new QPushButton(SettingsUI::symbol(QStringLiteral("checkmark"), palette().color(QPalette::ButtonText), 12),
                                 L10n::string(QStringLiteral("Done")));
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &FileTranscriptionPane::closeRecognitionSettings);
    stack->addWidget(row({flexibleSpacer(), speechSettings, done}));

    settingsSheet = sheet;
    connect(sheet, &QDialog::finished, this, &FileTranscriptionPane::sheetEnded);
    sheet->open();
}

void FileTranscriptionPane::closeRecognitionSettings()
{
    if (settingsSheet)
        settingsSheet->done(1);
}

void FileTranscriptionPane::openSpeechSettingsFromSheet()
{
    if (settingsSheet)
        settingsSheet->done(0);
    if (onSpeechSettings)
        onSpeechSettings();
}

void FileTranscriptionPane::sheetEnded(int code)
{
    QDialog* sheet = settingsSheet;
    settingsSheet = nullptr;
    if (sheet) {
        // The controls belong to the pane; the sheet only lends them a place.
        for (QWidget* part : {static_cast<QWidget*>(profile), static_cast<QWidget*>(accurateGroq),
                              static_cast<QWidget*>(selectedServiceLabel), static_cast<QWidget*>(languageNote),
                              static_cast<QWidget*>(limitsLabel), static_cast<QWidget*>(recognitionNote)})
            part->setParent(sheetParts);
        sheet->deleteLater();
    }
    if (code == 1 && service.phase() == FileTranscriptionPhase::ready) {
        feedback->hide();
        service.start();
    }
}

void FileTranscriptionPane::changeOptions()
{
    if (profile->currentIndex() < 0 || question)
        return;
    const std::optional<QString> wantedProfile = profileIDs.value(profile->currentIndex());
    const bool wantedAccurate = accurateGroq->isChecked();
    const FileTranscriptionOptions& current = service.options();
    if (wantedProfile == current.profileID && wantedAccurate == current.accurateGroq)
        return;
    const bool somethingToLose = service.phase() == FileTranscriptionPhase::review || !service.result().isEmpty()
        || service.canResume();
    if (!somethingToLose) {
        applyOptions(wantedProfile, wantedAccurate);
        return;
    }
    QWidget* owner = settingsSheet ? static_cast<QWidget*>(settingsSheet) : window();
    auto* box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->setText(L10n::string(QStringLiteral("Change recognition settings?")));
    box->setInformativeText(
        L10n::string(QStringLiteral("Changing settings clears the current transcription and any passages awaiting review.")));
    QPushButton* change = box->addButton(L10n::string(QStringLiteral("Change Settings")), QMessageBox::AcceptRole);
    change->setObjectName(QStringLiteral("changeSettings"));
    QPushButton* keep = box->addButton(L10n::string(QStringLiteral("Keep Current Result")), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepCurrentResult"));
    box->setDefaultButton(change);
    question = box;
    connect(box, &QMessageBox::finished, this, [this, box, change, wantedProfile, wantedAccurate] {
        question = nullptr;
        if (box->clickedButton() == change)
            applyOptions(wantedProfile, wantedAccurate);
        else
            refresh();
    });
    box->open();
}

void FileTranscriptionPane::applyOptions(const std::optional<QString>& profileID, bool accurate)
{
    FileTranscriptionOptions options;
    options.profileID = profileID;
    options.accurateGroq = accurate;
    service.updateOptions(options);
    // A refused change (a job got busy meanwhile) sends no change report: put the controls back.
    refresh();
}

void FileTranscriptionPane::toggleReview(QCheckBox* sender)
{
    if (!sender)
        return;
    const QUuid id = QUuid::fromString(sender->objectName());
    if (id.isNull())
        return;
    service.includeReviewSegment(id, sender->isChecked());
}

// MARK: - Drawing

QString FileTranscriptionPane::reviewTime(double seconds)
{
    const qint64 whole = qint64(std::trunc(seconds));
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

QString FileTranscriptionPane::details(const QString& extension, double duration, qint64 size, int audioTracks,
                                       int trackIndex)
{
    QString text = L10n::format(QStringLiteral("%@ · %@ seconds · %@"), extension.toUpper(),
                                QString::asprintf("%.2f", duration), BinaryByteCount::string(size));
    if (audioTracks >= 2)
        text += QStringLiteral(" · ")
            + L10n::format(QStringLiteral("%ld audio tracks; using track %ld."), qint64(audioTracks),
                           qint64(trackIndex) + 1);
    return text;
}

void FileTranscriptionPane::refresh()
{
    const FileTranscriptionPhase phase = service.phase();
    const bool busy = FileTranscribing::isBusy(phase);
    const std::optional<SpeechConfiguration>& configuration = service.configuration();
    const std::optional<FileMediaInfo>& info = service.info();
    const QString& result = service.result();

    profile->clear();
    profile->addItem(L10n::string(QStringLiteral("Follow Speech Settings")));
    profileIDs = {std::nullopt};
    for (const SpeechConfiguration& stored : service.store().configurations()) {
        profile->addItem(serviceName(stored));
        profileIDs.append(stored.id);
    }
    profile->setCurrentIndex(std::max(0, int(profileIDs.indexOf(service.options().profileID))));
    profile->setEnabled(!busy);

    const bool groq = configuration && configuration->provider == SpeechConfiguration::Provider::groq;
    accurateGroq->setVisible(groq);
    accurateGroq->setEnabled(!busy);
    accurateGroq->setChecked(service.options().accurateGroq);

    QString name = L10n::string(QStringLiteral("No saved speech service is available."));
    if (configuration) {
        name = serviceName(*configuration);
        if (!configuration->model.isEmpty())
            name += QStringLiteral(" · ") + configuration->model;
    }
    serviceLabel->setText(name);
    selectedServiceLabel->setText(name);

    const bool apple = configuration && SpeechConfiguration::usesAppleSpeech(configuration->provider);
    languageNote->setVisible(configuration.has_value());
    languageNote->setText(L10n::string(apple ? QStringLiteral("System Speech follows the recognition language in Speech Settings.")
                                             : QStringLiteral("Language is detected by the speech service.")));
    QString limits;
    if (configuration) {
        limits = FileTranscriptionLimits(configuration->provider).description();
        if (configuration->provider == SpeechConfiguration::Provider::qwen)
            limits += QLatin1Char('\n')
                + L10n::string(QStringLiteral(
                    "Qwen sends audio at playback speed; transcription takes approximately the audio duration."));
    }
    limitsLabel->setText(limits);
    recognitionNote->setVisible(apple);

    hasFile = info.has_value();
    if (info) {
        dropPrompt->setText(QFileInfo(info->url.path()).fileName());
        dropDetails->setText(details(QFileInfo(info->url.path()).suffix(), info->duration, info->size,
                                     info->audioTracks, info->trackIndex));
        choose->setText(L10n::string(QStringLiteral("Replace File…")));
    } else {
        dropPrompt->setText(L10n::string(QStringLiteral("Drop an audio or video file here")));
        dropDetails->setText(formatsLine);
        choose->setText(L10n::string(QStringLiteral("Choose File…")));
    }
    dropPrompt->updateGeometry();
    dropHint->setVisible(!info);
    drop->setFixedHeight(info ? fileDropHeight : emptyDropHeight);
    preview->show(info);

    drop->setDropEnabled(!busy);
    choose->setEnabled(!busy);

    retry->setVisible(phase == FileTranscriptionPhase::failed && info);
    retry->setText(L10n::string(service.canResume() ? QStringLiteral("Retry Failed Segment")
                                                    : QStringLiteral("Retry Transcription")));
    cancel->setVisible(busy || service.canResume());
    cancel->setEnabled(phase != FileTranscriptionPhase::saving);

    const bool unsaved = phase == FileTranscriptionPhase::succeeded && !service.historySaved();
    status->setText(unsaved ? L10n::string(QStringLiteral("Transcription complete")) : service.statusText());
    status->setVisible(phase != FileTranscriptionPhase::idle && phase != FileTranscriptionPhase::inspecting);

    errorLabel->setText(service.errorMessage().value_or(QString()));
    errorLabel->setVisible(service.error().has_value());

    progress->setVisible(busy);
    if (const std::optional<double> fraction = service.progress()) {
        progress->setRange(0, 1000);
        progress->setValue(int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000)));
    } else {
        // Indeterminate; it moves only while shown, that is while busy.
        progress->setRange(0, 0);
    }

    const QString wanted = result.isEmpty() ? L10n::string(QStringLiteral("Transcription will appear here.")) : result;
    if (resultView->toPlainText() != wanted)
        resultView->setPlainText(wanted);
    colourResult();
    resultSection->setVisible(!result.isEmpty());
    resultNotice->setVisible(!result.isEmpty() && phase != FileTranscriptionPhase::succeeded
                             && phase != FileTranscriptionPhase::saving);
    resultNotice->setText(L10n::string(
        phase == FileTranscriptionPhase::review
            ? QStringLiteral("Some passages need review. The result has not been saved to history.")
            : QStringLiteral("Completed segments only · The full file has not finished and is not saved to history.")));
    reviewSection->setVisible(phase == FileTranscriptionPhase::review);
    refreshReviewList();
    saveReviewed->setEnabled(!result.isEmpty());
    copy->setEnabled(!result.isEmpty());
    retrySave->setVisible(unsaved);
    configure->setEnabled(!busy);
    tintSymbols();

    if (autoStartAfterSelection && phase == FileTranscriptionPhase::ready) {
        autoStartAfterSelection = false;
        QTimer::singleShot(0, this, &FileTranscriptionPane::startAutomatically);
    }
}

void FileTranscriptionPane::startAutomatically()
{
    if (service.phase() != FileTranscriptionPhase::ready)
        return;
    feedback->clear();
    feedback->hide();
    service.start();
}

void FileTranscriptionPane::refreshReviewList()
{
    const QList<ASRTranscriptSegment>& segments = service.reviewSegments();
    QList<QUuid> ids;
    for (const ASRTranscriptSegment& segment : segments)
        ids.append(segment.id);
    if (ids != displayedReviews) {
        while (QLayoutItem* item = reviewLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const ASRTranscriptSegment& segment : segments) {
            const QString title = reviewTime(segment.start) + QStringLiteral("–") + reviewTime(segment.end)
                + QStringLiteral("  ") + segment.text;
            auto* box = new QCheckBox;
            box->setObjectName(segment.id.toString(QUuid::WithoutBraces));
            box->setAccessibleName(title);
            // A label with a buddy reads "&" as a shortcut mark; the passage's own "&" stays text.
            auto* label = new QLabel(QString(title).replace(u'&', QStringLiteral("&&")));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setBuddy(box);
            label->setProperty("reviewBox", QVariant::fromValue(static_cast<QObject*>(box)));
            label->installEventFilter(this);
            auto* holder = row({box, label}, 6);
            holder->layout()->setAlignment(box, Qt::AlignTop);
            holder->layout()->setAlignment(label, Qt::AlignTop);
            qobject_cast<QHBoxLayout*>(holder->layout())->setStretch(1, 1);
            connect(box, &QCheckBox::clicked, this, [this, box] { toggleReview(box); });
            reviewLayout->addWidget(holder);
        }
        displayedReviews = ids;
    }
    for (QCheckBox* box : reviewList->findChildren<QCheckBox*>()) {
        const QUuid id = QUuid::fromString(box->objectName());
        if (!id.isNull())
            box->setChecked(service.includedReviewIDs().contains(id));
    }
}

void FileTranscriptionPane::tintSymbols()
{
    const QString symbol = hasFile ? QStringLiteral("waveform") : QStringLiteral("waveform.badge.plus");
    const QColor accent = PanelTheme::accent().resolved(palette());
    dropIcon->setPixmap(SettingsUI::symbol(symbol, accent, 25).pixmap(25, 25));
    QColor halo = accent;
    halo.setAlphaF(0.1);
    dropIcon->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 24px;").arg(halo.name(QColor::HexArgb)));
}

void FileTranscriptionPane::colourResult()
{
    QPalette colours = resultView->palette();
    const QPalette& inherited = palette();
    colours.setColor(QPalette::Text, inherited.color(service.result().isEmpty() ? QPalette::PlaceholderText : QPalette::Text));
    resultView->setPalette(colours);
}

// MARK: - View life

void FileTranscriptionPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    service.refreshConfiguration();
    refresh();
    if (!observedWindow && window() != this) {
        observedWindow = window();
        observedWindow->installEventFilter(this);
    }
}

void FileTranscriptionPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    preview->pause();
}

void FileTranscriptionPane::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    for (const auto& [button, symbol] : symbols) {
        if (button)
            button->setIcon(SettingsUI::symbol(symbol, palette().color(QPalette::ButtonText), 12));
    }
    setTextColor(errorLabel, PanelTheme::systemRed());
    tintSymbols();
    colourResult();
}

bool FileTranscriptionPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == observedWindow && event->type() == QEvent::Close)
        preview->clear();
    if (event->type() == QEvent::MouseButtonRelease) {
        // A click on a passage's text ticks its box, as on the box's own title.
        if (auto* box = qobject_cast<QCheckBox*>(watched->property("reviewBox").value<QObject*>());
            box && box->isEnabled() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            box->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
