KESTO [
	Title: "Sound"
	Date: 18-Dec-2026
	Name: sound
	Version: 1.0.5.3.1
]
