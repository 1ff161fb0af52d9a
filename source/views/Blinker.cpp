#include "views/Blinker.h"

Blinker::Blinker()
{
    // The owning strip sets both slots before the first paint; until then the light is idle.
    setColour (onColourId, StripLight::idle);
    setColour (offColourId, StripLight::idle);
    startTimer (300);
}

void Blinker::apply (const StripLight::Choice& choice)
{
    if (choice.on.has_value())
        setColour (onColourId, *choice.on);

    if (choice.off.has_value())
        setColour (offColourId, *choice.off);

    state = choice.state;
}

void Blinker::paint (juce::Graphics& g)
{
    if (state == 0 || (state == 1 && ! blink))
        g.setColour (findColour (offColourId));
    else if (state == 2 || state == 1)
        g.setColour (findColour (onColourId));

    g.fillEllipse (getLocalBounds().toFloat());
}

void Blinker::timerCallback()
{
    blink = ! blink;
    repaint();
}
