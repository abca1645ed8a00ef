KESTO [
	Title: "RSA Encryption"
	Date: 18-Dec-2026
	Name: rsa
	Version: 1.0.5.3.1
]
