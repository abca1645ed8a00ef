KESTO [
	Title: "KESTO Message Protocol"
	Date: 18-Dec-2026
	Name: rmp
	Version: 1.0.5.3.1
]
