; Section 3: functions written in KESTO on top of the natives.
