#include "Features/FileTranscription/FileMediaPreviewView.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/SettingsUI.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

const QStringList videoExtensions = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")};

// The slider counts milliseconds.
int sliderValue(double seconds)
{
    return int(std::llround(seconds * 1000));
}

} // namespace

FileMediaPreviewView::SeekSlider::SeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) { }

void FileMediaPreviewView::SeekSlider::mousePressEvent(QMouseEvent* event)
{
    isScrubbing = true;
    QSlider::mousePressEvent(event);
}

void FileMediaPreviewView::SeekSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    isScrubbing = false;
}

FileMediaPreviewView::VideoView::VideoView(QWidget* parent) : QVideoWidget(parent)
{
    setAspectRatioMode(Qt::KeepAspectRatio);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background: black; border-radius: 8px;"));
}

FileMediaPreviewView::FileMediaPreviewView(QWidget* parent)
    : SurfaceView(parent)
    , mediaPlayer(new QMediaPlayer(this))
    , audio(nullptr)
    , videoView(new VideoView)
    , play(new QPushButton)
    , seekSlider(new SeekSlider)
    , time(new QLabel(QStringLiteral("00:00 / 00:00")))
    , observer(new QTimer(this))
{
    setRadius(10);
    setFill(PanelTheme::controlBackground());
    setBorder(PanelTheme::separator());

    QLabel* title = SettingsUI::label(L10n::string(QStringLiteral("Original File Preview")), 13, QFont::DemiBold);
    videoView->setFixedHeight(140);
    mediaPlayer->setVideoOutput(videoView);

    play->setFixedSize(32, 32);
    play->setIconSize(QSize(14, 14));
    play->setFlat(false);
    connect(play, &QPushButton::clicked, this, &FileMediaPreviewView::togglePlayback);

    seekSlider->setMinimum(0);
    // Only where the user lets go counts (and each keyboard step).
    seekSlider->setTracking(false);
    seekSlider->setAccessibleName(L10n::string(QStringLiteral("Playback Position")));
    connect(seekSlider, &QSlider::valueChanged, this, &FileMediaPreviewView::seek);

    time->setTextFormat(Qt::PlainText);
    QFont font = time->font();
    font.setPixelSize(12);
    time->setFont(font);
    time->setForegroundRole(QPalette::PlaceholderText);
    time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(play, 0, Qt::AlignVCenter);
    row->addWidget(seekSlider, 1, Qt::AlignVCenter);
    row->addWidget(time, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(videoView);
    column->addLayout(row);

    observer->setInterval(observerIntervalMs);
    connect(observer, &QTimer::timeout, this, [this] {
        updatePosition(double(mediaPlayer->position()) / 1000);
        updatePlaybackButton();
    });
    connect(mediaPlayer, &QMediaPlayer::playbackStateChanged, this, &FileMediaPreviewView::updatePlaybackButton);
    connect(mediaPlayer, &QMediaPlayer::mediaStatusChanged, this, &FileMediaPreviewView::mediaStatusChanged);
    connect(mediaPlayer, &QMediaPlayer::tracksChanged, this, &FileMediaPreviewView::chooseTrack);
    connect(mediaPlayer, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        // A late report about a file no longer shown is dropped.
        if (error != QMediaPlayer::NoError && shown && mediaPlayer->source() == *shown)
            unavailable();
    });

    videoView->hide();
    SurfaceView::hide();
    updatePlaybackButton();
}

FileMediaPreviewView::~FileMediaPreviewView()
{
    clear();
}

bool FileMediaPreviewView::isPlaying() const
{
    return mediaPlayer->playbackState() == QMediaPlayer::PlayingState;
}

void FileMediaPreviewView::show(const std::optional<FileMediaInfo>& media)
{
    if (!media) {
        clear();
        return;
    }
    if (shown == media->url)
        return;
    clear();
    shown = media->url;
    info = media;
    failed = false;
    trackReady = media->audioTracks < 2;

    length = media->duration;
    seekSlider->setMaximum(sliderValue(length));
    time->setText(formatTime(0, length) + QStringLiteral(" / ") + formatTime(length, length));
    videoView->setVisible(videoExtensions.contains(QFileInfo(media->url.path()).suffix().toLower()));
    SurfaceView::show();
    setControlsEnabled(trackReady);
    observer->start();
    // Not a local file, or gone since inspection: nothing to load.
    if (!media->url.isLocalFile() || !QFileInfo(media->url.toLocalFile()).isFile()) {
        unavailable();
        return;
    }
    // The audio output holds a stream and threads of the audio server: only while a file is shown.
    if (!audio) {
        audio = new QAudioOutput(this);
        mediaPlayer->setAudioOutput(audio);
    }
    mediaPlayer->setSource(media->url);
    mediaStatusChanged();
}

void FileMediaPreviewView::pause()
{
    if (isPlaying())
        mediaPlayer->pause();
    updatePlaybackButton();
}

void FileMediaPreviewView::clear()
{
    pause();
    observer->stop();
    mediaPlayer->stop();
    mediaPlayer->setSource(QUrl());
    if (audio) {
        mediaPlayer->setAudioOutput(nullptr);
        delete std::exchange(audio, nullptr);
    }
    shown.reset();
    info.reset();
    failed = false;
    trackReady = false;
    length = 0;
    {
        const QSignalBlocker quiet(seekSlider);
        seekSlider->setValue(0);
    }
    SurfaceView::hide();
}

void FileMediaPreviewView::togglePlayback()
{
    if (isPlaying()) {
        mediaPlayer->pause();
    } else {
        if (double(mediaPlayer->position()) / 1000 >= length - 0.05)
            mediaPlayer->setPosition(0);
        mediaPlayer->play();
    }
    updatePlaybackButton();
}

void FileMediaPreviewView::seek()
{
    const double seconds = double(seekSlider->value()) / 1000;
    mediaPlayer->setPosition(qint64(std::llround(seconds * 1000)));
    updatePosition(seconds);
}

QString FileMediaPreviewView::formatTime(double seconds, double duration)
{
    if (duration < 10) {
        const int minutes = int(seconds / 60);
        return QString::asprintf("%02d:%04.1f", minutes, std::fmod(seconds, 60));
    }
    const qint64 whole = qint64(std::max(0.0, seconds));
    if (whole < 3600)
        return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
    return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, whole % 3600 / 60, whole % 60);
}

void FileMediaPreviewView::updatePlaybackButton()
{
    const bool playing = isPlaying();
    play->setIcon(SettingsUI::symbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                     palette().color(QPalette::ButtonText), 14));
    play->setAccessibleName(L10n::string(playing ? QStringLiteral("Pause Preview") : QStringLiteral("Play Preview")));
    play->setToolTip(play->accessibleName());
}

void FileMediaPreviewView::updatePosition(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const double position = std::min(std::max(seconds, 0.0), length);
    if (!seekSlider->isScrubbing && !seekSlider->isSliderDown()) {
        const QSignalBlocker quiet(seekSlider);
        seekSlider->setValue(sliderValue(position));
    }
    if (!failed)
        time->setText(formatTime(position, length) + QStringLiteral(" / ") + formatTime(length, length));
}

void FileMediaPreviewView::setControlsEnabled(bool enabled)
{
    play->setEnabled(enabled);
    seekSlider->setEnabled(enabled);
}

void FileMediaPreviewView::unavailable()
{
    failed = true;
    if (isPlaying())
        mediaPlayer->pause();
    setControlsEnabled(false);
    time->setText(L10n::string(QStringLiteral("Preview unavailable")));
    updatePlaybackButton();
}

void FileMediaPreviewView::mediaStatusChanged()
{
    if (!shown)
        return;
    switch (mediaPlayer->mediaStatus()) {
    case QMediaPlayer::InvalidMedia:
        unavailable();
        break;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        chooseTrack();
        break;
    case QMediaPlayer::EndOfMedia:
        updatePosition(length);
        updatePlaybackButton();
        break;
    default:
        break;
    }
}

void FileMediaPreviewView::chooseTrack()
{
    if (!shown || !info || failed || trackReady)
        return;
    const QMediaPlayer::MediaStatus status = mediaPlayer->mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)
        return;
    // The transcribed track is counted among all of the file's audio tracks. A player that lists
    // another number of them (one it cannot decode is left out) cannot be told which one to play.
    const qsizetype tracks = mediaPlayer->audioTracks().size();
    if (info->trackIndex < 0 || info->trackIndex >= tracks || tracks != info->audioTracks) {
        unavailable();
        return;
    }
    mediaPlayer->setActiveAudioTrack(info->trackIndex);
    trackReady = true;
    setControlsEnabled(true);
}

void FileMediaPreviewView::changeEvent(QEvent* event)
{
    SurfaceView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updatePlaybackButton();
}
