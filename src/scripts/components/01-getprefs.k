KESTO [
	Title: "Network Auto-Configure"
	Date: 18-Dec-2026
	Name: getprefs
	Version: 1.0.5.3.1
]
