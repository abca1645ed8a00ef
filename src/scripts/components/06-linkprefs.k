KESTO [
	Title: "Voze Preferences Screens"
	Date: 18-Dec-2026
	Name: linkprefs
	Version: 1.0.5.3.1
]
