#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>

class UserDefaults;

// The user's choice of look for the floating voice interface (the recording pill, its previews and
// the voice panels): a style, an accent and a position. It is also the catalogue of every style's
// texts and of the style sets the overlay views branch on.
struct OverlayAppearance {
    class Style {
    public:
        // Declaration order is the order every style list shows.
        enum Value {
            graphite, paper, midnight, frosted, crystal, aurora, prism, molten, voltage, deepCurrent,
            solarFlare, irisDrift, citrusCurrent, blueCascade, roseCascade, forest, jade, cyberpunk, ruby,
            daylight, peachBloom, starlight, tailwind, sidekick, ember, mixtape, hologram, glitch, spectrum,
            campfire, raindrop, lantern, hug, marquee, lightRail, pixelMarch, twinOrbit, amberRoute,
            aquaCircuit, snowfall, embrace, meteorShower, roseRoute, jadeRoute,
            parallax, chromaticTide, liquidSilk, spotlight, laserPrism, satinShimmer, resonance,
            magneticField, heartbeatPulse, particleBloom, liquidGlass, mistGlass, volumetricLight, auroraVeil,
        };

        constexpr Style(Value value) : value(value) {}
        constexpr operator Value() const { return value; }

        // Exact, case-sensitive match of a case name.
        static std::optional<Style> fromRawValue(const QString& rawValue);
        QString rawValue() const;
        static const QList<Style>& allCases();

        // Shown as it is in every interface language.
        QString title() const;
        // Interface keys, looked up by whoever shows them.
        QString detail() const;
        QString listeningText() const;
        std::optional<QString> completionText() const;
        // What the pill says while the words are being processed: the companion styles' own words,
        // "Processing…" for the others.
        QString processingText() const;

        // The fixed style sets.
        bool isLight() const;
        bool isMotif() const;
        // Exactly the styles with a completion text.
        bool isCompanion() const;
        bool isGlass() const;
        bool isParticle() const;
        bool isAmbientMotif() const;
        bool isMotionArtwork() const;

        // Look: computed from constants on every call.
        QColor textColor() const;
        // The solid fill of the surface.
        QColor background() const;
        // Start and end of the surface's shading.
        QList<QColor> surfaceColors() const;
        // The rim's gradient, one to nine colours.
        QList<QColor> edgeColors() const;
        // The shading of a glass style while its glass shows.
        QList<QColor> glassColors() const;
        // The moving bands of the flowing styles, with their stop positions where they are not even.
        QList<QColor> flowingSurfaceColors() const;
        std::optional<QList<double>> flowingSurfaceLocations() const;
        // The full-surface motion artwork's colours; empty but for the motion-artwork styles.
        QList<QColor> motionColors() const;
        // Ornaments, particles and motion shapes.
        QColor ornamentColor() const;
        // The plate behind the voice motif.
        QColor motifBackground() const;
        QColor surfaceDetailColor() const;
        // The style's own accent, used for the accent theme.
        QColor preferredAccent() const;
        // The label font.
        QFont font() const;
        // The closed outline of the surface in a rectangle whose y grows upward.
        QPainterPath outline(const QRectF& rect) const;

    private:
        Value value;
    };

    class Accent {
    public:
        enum Value { mint, blue, lavender, peach, neutral, red, theme };

        constexpr Accent(Value value) : value(value) {}
        constexpr operator Value() const { return value; }

        static std::optional<Accent> fromRawValue(const QString& rawValue);
        QString rawValue() const;
        static const QList<Accent>& allCases();

        // The accent colour for a surface of the given style: the style's own accent for theme,
        // otherwise the darker variant on the light styles.
        QColor color(Style on) const;

    private:
        Value value;
    };

    class Position {
    public:
        enum Value { bottom, top, center };

        constexpr Position(Value value) : value(value) {}
        constexpr operator Value() const { return value; }

        static std::optional<Position> fromRawValue(const QString& rawValue);
        QString rawValue() const;
        static const QList<Position>& allCases();

    private:
        Value value;
    };

    static inline const QString styleKey = QStringLiteral("overlayStyle");
    static inline const QString accentKey = QStringLiteral("overlayAccent");
    static inline const QString positionKey = QStringLiteral("overlayPosition");

    Style style = Style::graphite;
    Accent accent = Accent::mint;
    Position position = Position::bottom;

    // A missing or unknown stored value gives that field's default, each field on its own.
    static OverlayAppearance load(const UserDefaults& defaults);
    void save(UserDefaults& defaults) const;

    bool operator==(const OverlayAppearance& other) const
    {
        return style == other.style && accent == other.accent && position == other.position;
    }
};
