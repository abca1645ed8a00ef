KESTO [
	Title: "Voze Desktop"
	Date: 18-Dec-2026
	Name: desktop
	Version: 1.0.5.3.1
]
