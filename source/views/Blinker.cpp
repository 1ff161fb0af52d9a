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
    const auto onBefore = findColour (onColourId), offBefore = findColour (offColourId);
    const auto stateBefore = state;

    if (choice.on.has_value())
        setColour (onColourId, *choice.on);

    if (choice.off.has_value())
        setColour (offColourId, *choice.off);

    state = choice.state;

    if (state != stateBefore || findColour (onColourId) != onBefore || findColour (offColourId) != offBefore)
        repaint();
}

void Blinker::paint (juce::Graphics& g)
{
    if (state == 0 || (state == 1 && ! blink))
        g.setColour (findColour (offColourId));
    else if (state == 2 || state == 1)
        g.setColour (findColour (onColourId));

    g.fillEllipse (getLocalBounds().toFloat());
}

// Each repaint costs a frame of the whole window's software layer: a steady light asks for none.
void Blinker::timerCallback()
{
    blink = ! blink;

    if (state == 1)
        repaint();
}
