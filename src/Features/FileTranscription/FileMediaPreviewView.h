#pragma once

#include "Features/FileTranscription/FileMediaInfo.h"
#include "Features/Panel/SurfaceView.h"

#include <QSlider>
#include <QUrl>
#include <QVideoWidget>

#include <optional>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QTimer;

// The card that plays the chosen file: the picture of a film, a play/pause button, a seek slider and
// the time. Of a file with several audio tracks it plays only the one that is transcribed, so the
// user hears what recognition will hear. Whatever it cannot play shows "Preview unavailable" with
// both controls off; it never stops the pane from working.
class FileMediaPreviewView final : public SurfaceView {
public:
    // A slider that remembers while the user holds it, so the clock does not pull the knob away.
    class SeekSlider final : public QSlider {
    public:
        explicit SeekSlider(QWidget* parent = nullptr);
        bool isScrubbing = false;

    protected:
        void mousePressEvent(QMouseEvent* event) override;
        void mouseReleaseEvent(QMouseEvent* event) override;
    };

    // The film's picture, letterboxed on black.
    class VideoView final : public QVideoWidget {
    public:
        explicit VideoView(QWidget* parent = nullptr);
    };

    static constexpr int observerIntervalMs = 250;

    explicit FileMediaPreviewView(QWidget* parent = nullptr);
    ~FileMediaPreviewView() override;

    // No info clears the view; info of the file already shown changes nothing; other info loads
    // that file, paused at its start.
    void show(const std::optional<FileMediaInfo>& info);
    using SurfaceView::show;
    void pause();
    // Stops and forgets the file and hides the view.
    void clear();

    void togglePlayback();
    // Moves the player to where the user let go of the slider.
    void seek();

    // The time as the preview writes it; the format depends on the file's duration.
    static QString formatTime(double seconds, double duration);

    QMediaPlayer& player() const { return *mediaPlayer; }
    VideoView& video() const { return *videoView; }
    QPushButton& playButton() const { return *play; }
    SeekSlider& slider() const { return *seekSlider; }
    QLabel& timeLabel() const { return *time; }
    const std::optional<QUrl>& currentURL() const { return shown; }
    double duration() const { return length; }
    bool isPlaying() const;

private:
    void updatePlaybackButton();
    void updatePosition(double seconds);
    void setControlsEnabled(bool enabled);
    void unavailable();
    void chooseTrack();
    void mediaStatusChanged();
    void changeEvent(QEvent* event) override;

    QMediaPlayer* mediaPlayer;
    QAudioOutput* audio;
    VideoView* videoView;
    QPushButton* play;
    SeekSlider* seekSlider;
    QLabel* time;
    QTimer* observer;
    std::optional<QUrl> shown;
    double length = 0;
    std::optional<FileMediaInfo> info;
    // The file cannot be played; nothing turns the controls back on until another file is shown.
    bool failed = false;
    // The transcribed track is playing, or the file has only one.
    bool trackReady = false;
};
