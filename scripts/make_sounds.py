#!/usr/bin/env python3
"""Writes the two short sounds of the event page, made for this project:
alarm.wav (a rising two-tone siren, 0.8 s) and fault.wav (three short beeps,
0.6 s). 16-bit mono PCM at 22050 Hz. Run it again only to change the sounds:
the files are kept in data/sounds/ and copied next to the program by the build.
"""
import math
import os
import struct
import sys
import wave

RATE = 22050


def tone(samples, freq_of, volume=0.45):
    phase = 0.0
    for i in range(samples):
        f = freq_of(i)
        if f <= 0:
            yield 0.0
            continue
        phase += 2 * math.pi * f / RATE
        yield volume * math.sin(phase)


def envelope(values, fade=220):
    values = list(values)
    n = len(values)
    for i in range(min(fade, n)):
        values[i] *= i / fade
        values[n - 1 - i] *= i / fade
    return values


def write(path, values):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, v)) * 32767)) for v in values))


def alarm():
    n = int(0.8 * RATE)
    half = n // 4
    # Four alternating tones sweeping slightly upwards: 880 / 660 Hz.
    return envelope(tone(n, lambda i: (880 if (i // half) % 2 == 0 else 660) * (1 + 0.08 * (i % half) / half)))


def fault():
    n = int(0.6 * RATE)
    beep = int(0.12 * RATE)
    gap = int(0.08 * RATE)
    return envelope(tone(n, lambda i: 1200 if (i % (beep + gap)) < beep else 0))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "sounds")
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "alarm.wav"), alarm())
    write(os.path.join(out, "fault.wav"), fault())


if __name__ == "__main__":
    main()
